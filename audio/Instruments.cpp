#include "audio/Instruments.h"

#include <stk/Stk.h>

namespace instruments {

void prepare(const std::string& rawwavePath) {
    std::string path = rawwavePath;
    if (!path.empty() && path.back() != '/') {
        path += '/'; // STK joins the folder and the file name as they stand
    }
    stk::Stk::setRawwavePath(path);
    stk::Stk::printErrors(false);
    stk::Stk::showWarnings(false);
}

} // namespace instruments
