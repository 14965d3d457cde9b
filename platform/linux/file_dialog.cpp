#include "platform/file_dialog.h"

namespace PellionVB {

// The dialog belongs to the browser helper process; until it shows one, every request is cancelled.
std::string showImpulseFileDialog(void*) {
    return {};
}

}
