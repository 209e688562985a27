#include "conveyor_link.h"

ConveyorLink conveyorLinkOf(const QString& supplier) {
    if (supplier == u"Asuan")
        return ConveyorLink::Asuan;
    if (supplier == u"Aplipack")
        return ConveyorLink::Aplipack;
    if (supplier == u"Torfresma")
        return ConveyorLink::Torfresma;
    return ConveyorLink::Direct;
}
