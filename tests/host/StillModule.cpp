// SPDX-License-Identifier: MIT
// A module whose controller and view load but never present a frame: a host running a number
// of frames must give up on it rather than wait for frames that never come.
#include "platform/NSClass.h"
#include "platform/UIView.h"
#include "platform/UIViewController.h"

namespace {

const NSClassRegistration kController(NSClass::viewControllerClass<UIViewController>("Quillmere"));
const NSClassRegistration kView(NSClass::viewClass<UIView>("EAGLView"));

} // namespace
