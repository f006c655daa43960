#include "toolkit/modal_seam.h"

namespace Pmx {

namespace {

FileChooserStandIn& chooserSlot()
{
    static FileChooserStandIn slot;
    return slot;
}

ModalStandIn& modalSlot()
{
    static ModalStandIn slot;
    return slot;
}

} // namespace

void setFileChooserStandIn(FileChooserStandIn standIn) { chooserSlot() = std::move(standIn); }
const FileChooserStandIn& fileChooserStandIn() { return chooserSlot(); }

void setModalStandIn(ModalStandIn standIn) { modalSlot() = std::move(standIn); }
const ModalStandIn& modalStandIn() { return modalSlot(); }

} // namespace Pmx
