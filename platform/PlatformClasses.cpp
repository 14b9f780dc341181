// SPDX-License-Identifier: MIT
// The platform's own classes in the registry, there from the moment the library loads.
#include "platform/CADisplayLink.h"
#include "platform/CAEAGLLayer.h"
#include "platform/NSClass.h"
#include "platform/NSTimer.h"
#include "platform/UIView.h"
#include "platform/UIViewController.h"

namespace {

NSClass classNamed(const char* name) {
    NSClass cls;
    cls.name = name;
    return cls;
}

// Display links and timers are made through their own class functions; the registry tells
// whether the system has them.
const NSClassRegistration kCALayer(NSClass::objectClass<CALayer>("CALayer"));
const NSClassRegistration kCAEAGLLayer(NSClass::objectClass<CAEAGLLayer>("CAEAGLLayer"));
const NSClassRegistration kCADisplayLink(classNamed("CADisplayLink"));
const NSClassRegistration kNSTimer(classNamed("NSTimer"));
const NSClassRegistration kUIView(NSClass::viewClass<UIView>("UIView"));
const NSClassRegistration
    kUIViewController(NSClass::viewControllerClass<UIViewController>("UIViewController"));

} // namespace
