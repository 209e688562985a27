#include "reading_source.h"

#include "aplipack_source.h"
#include "asuan_source.h"
#include "direct_line_source.h"
#include "last_conveyor_message.h"
#include "link_supervisor.h"
#include "opc_client.h"
#include "torfresma_source.h"

#include <QCoreApplication>

std::unique_ptr<ReadingSource> ReadingSource::forLink(ConveyorLink link,
                                                      std::shared_ptr<LastConveyorMessage> lastMessage) {
    switch (link) {
    case ConveyorLink::Torfresma:
        return std::make_unique<TorfresmaSource>(std::move(lastMessage));
    case ConveyorLink::Asuan: {
        // The client library is loaded once and stays for the life of the program.
        static OpcClient client;
        return std::make_unique<AsuanSource>(client, QCoreApplication::applicationDirPath());
    }
    case ConveyorLink::Aplipack:
        return std::make_unique<AplipackSource>(std::move(lastMessage));
    case ConveyorLink::Direct:
        break;
    }
    return std::make_unique<DirectLineSource>();
}

void ReadingSource::reportChangesOf(LinkSupervisor& supervisor) {
    supervisor.changed = linkForwarder();
}

std::function<void(const LinkStatus&)> ReadingSource::linkForwarder() {
    return [this](const LinkStatus& status) {
        if (linkChanged)
            linkChanged(status);
    };
}

bool ReadingSource::databaseUnavailable(Reading& reading, const QString& unavailable) {
    if (unavailable.isEmpty())
        return false;
    reading.error = ReadingError::DatabaseUnavailable;
    reading.errorDetail = unavailable;
    return true;
}
