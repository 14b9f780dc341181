// SPDX-License-Identifier: MIT
// Any bytes as a model file: quillmere-model's checks and the module's loader must agree, in the
// same words (mdlLastError is what `info` says), and the report on the file must be made without
// reading outside it.
#include "assets/modelUtil.h"
#include "fuzz/assets/fuzzInput.h"
#include "tools/quillmere-model/modelCheck.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* path = quillmere::fuzz::inputPath(data, size);
    demoModelRec* model = mdlLoadModel(path);
    bool loads = model != nullptr;
    mdlDestroyModel(model);
    const std::string lastError = mdlLastError();
    quillmere::tools::Inspection in = quillmere::tools::inspectModelFile(path);
    quillmere::fuzz::require(in.accepted() == loads);
    quillmere::fuzz::require(lastError == (loads ? "" : in.failedCheck + ": " + in.reason));
    volatile std::size_t length = quillmere::tools::describe(in).size();
    (void)length;
    return 0;
}
