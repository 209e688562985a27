#include "reading_source.h"

#include "aplipack_source.h"
#include "direct_line_source.h"
#include "last_conveyor_message.h"
#include "torfresma_source.h"
#include "waiting_source.h"

std::unique_ptr<ReadingSource> ReadingSource::forLink(ConveyorLink link,
                                                      std::shared_ptr<LastConveyorMessage> lastMessage) {
    Traits traits;
    switch (link) {
    case ConveyorLink::Torfresma:
        return std::make_unique<TorfresmaSource>(std::move(lastMessage));
    case ConveyorLink::Asuan:
        // The PLC always sends a piece count; its items are closed by the plant, not per box; its
        // handshake is on tags, not on the progress text.
        traits.requiresPieces = true;
        traits.closesCompletedItems = false;
        return std::make_unique<WaitingSource>(QString(), QString(), traits);
    case ConveyorLink::Aplipack:
        return std::make_unique<AplipackSource>(std::move(lastMessage));
    case ConveyorLink::Direct:
        break;
    }
    return std::make_unique<DirectLineSource>();
}
