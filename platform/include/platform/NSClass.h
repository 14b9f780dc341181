// SPDX-License-Identifier: MIT
// The class registry: classes looked up by name at run time. Libraries register their classes
// when they load (a static NSClassRegistration in the class's source file) and withdraw them
// when they unload.
#ifndef QUILLMERE_PLATFORM_NSCLASS_H
#define QUILLMERE_PLATFORM_NSCLASS_H

#include "platform/NSObject.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class NSBundle;
class NSCoder;
class UIView;
class UIViewController;

// A class as the registry knows it: its name and the ways it can be created. A creation
// function that a class does not offer is empty.
struct NSClass {
    std::string name;
    // Plain creation (layers, for instance).
    std::function<std::unique_ptr<NSObject>()> init;
    // Creation from an interface file (views); yields nothing when creation fails.
    std::function<std::unique_ptr<UIView>(NSCoder& coder)> initWithCoder;
    // Creation of a view controller with an interface file's name and the bundle holding it.
    std::function<std::unique_ptr<UIViewController>(const std::string& nibName, NSBundle* bundle)>
        initWithNibName;

    // A class whose instances are T, made with T() and nothing else.
    template <class T>
    static NSClass objectClass(std::string name);
    // A view class: T() then T::initWithCoder(coder), which yields the view or null/false.
    template <class T>
    static NSClass viewClass(std::string name);
    // A view controller class: T() then T::initWithNibName(nibName, bundle), likewise.
    template <class T>
    static NSClass viewControllerClass(std::string name);
};

// The registered class of that name, or nullptr when there is none or it is hidden. The
// pointer stays valid while the class stays registered.
const NSClass* NSClassFromString(std::string_view name);

// Registers a class for the life of the object. A later registration of the same name takes
// the place of an earlier one until it goes.
class NSClassRegistration {
public:
    explicit NSClassRegistration(NSClass cls);
    ~NSClassRegistration();
    NSClassRegistration(const NSClassRegistration&) = delete;
    NSClassRegistration& operator=(const NSClassRegistration&) = delete;

private:
    const NSClass* registered_;
};

// Test and host API: while hidden, a class is not found by name, as on a system without it.
void NSClassSetHidden(std::string_view name, bool hidden);

// Hides a class for the life of the object.
class NSClassHiding {
public:
    explicit NSClassHiding(std::string name) : name_(std::move(name)) {
        NSClassSetHidden(name_, true);
    }
    ~NSClassHiding() { NSClassSetHidden(name_, false); }
    NSClassHiding(const NSClassHiding&) = delete;
    NSClassHiding& operator=(const NSClassHiding&) = delete;

private:
    std::string name_;
};

template <class T>
NSClass NSClass::objectClass(std::string name) {
    NSClass cls;
    cls.name = std::move(name);
    cls.init = []() -> std::unique_ptr<NSObject> { return std::unique_ptr<T>(new T()); };
    return cls;
}

template <class T>
NSClass NSClass::viewClass(std::string name) {
    NSClass cls;
    cls.name = std::move(name);
    cls.initWithCoder = [](NSCoder& coder) -> std::unique_ptr<UIView> {
        std::unique_ptr<T> view(new T());
        if (!view->initWithCoder(coder))
            return nullptr;
        return view;
    };
    return cls;
}

template <class T>
NSClass NSClass::viewControllerClass(std::string name) {
    NSClass cls;
    cls.name = std::move(name);
    cls.initWithNibName = [](const std::string& nibName,
                             NSBundle* bundle) -> std::unique_ptr<UIViewController> {
        std::unique_ptr<T> controller(new T());
        if (!controller->initWithNibName(nibName, bundle))
            return nullptr;
        return controller;
    };
    return cls;
}

#endif
