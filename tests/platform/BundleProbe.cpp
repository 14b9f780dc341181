// SPDX-License-Identifier: MIT
// A shared object of its own, so that a test can load it from any folder and ask for its bundle.
extern "C" __attribute__((visibility("default"))) const int quillmereBundleProbeAnchor = 1;
