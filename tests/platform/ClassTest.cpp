// SPDX-License-Identifier: MIT
#include "platform/CAEAGLLayer.h"
#include "platform/NSClass.h"
#include "platform/NSString.h"
#include "platform/UIDevice.h"

#include <gtest/gtest.h>

namespace {

// Checks looking up classes by name, comparing version strings and the system version a device
// reports. Registering or hiding a class is tied to the lifetime of an object, so the tests use
// nested blocks to see the registry change and then change back. The device test relies on the
// numeric comparison tested before it to judge versions against 3.1.
TEST(ClassRegistryTest, PlatformClassesAreThereFromTheStart) {
    for (const char* name :
         {"CALayer", "CAEAGLLayer", "CADisplayLink", "NSTimer", "UIView", "UIViewController"}) {
        const NSClass* cls = NSClassFromString(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(cls->name, name);
    }
    EXPECT_EQ(NSClassFromString("NoSuchClass"), nullptr);
    EXPECT_EQ(NSClassFromString(""), nullptr);
    const NSClass* layer = NSClassFromString("CAEAGLLayer");
    ASSERT_TRUE(layer->init);
    // The cast looks at the object really made, so a factory that built only a base layer would
    // fail. The temporary lives until the end of the statement.
    EXPECT_NE(dynamic_cast<CAEAGLLayer*>(layer->init().get()), nullptr);
    // An empty slot means the class offers no such way of being made, so code must test a slot
    // before calling it.
    EXPECT_FALSE(layer->initWithCoder);
    EXPECT_TRUE(NSClassFromString("UIView")->initWithCoder);
    EXPECT_TRUE(NSClassFromString("UIViewController")->initWithNibName);
}

TEST(ClassRegistryTest, RegistrationLastsAsLongAsItsObjectAndTheLatestWins) {
    NSClass first;
    first.name = "QuillmereTestClass";
    NSClass second = first;
    // Only the second description has a factory, so whether init is set tells which of the two
    // registrations answers.
    second.init = [] { return std::make_unique<NSObject>(); };
    {
        NSClassRegistration outer(first);
        EXPECT_FALSE(NSClassFromString("QuillmereTestClass")->init);
        {
            NSClassRegistration inner(second);
            EXPECT_TRUE(NSClassFromString("QuillmereTestClass")->init);
        }
        // Ending the inner registration must bring the outer one back, not remove the name.
        EXPECT_FALSE(NSClassFromString("QuillmereTestClass")->init);
    }
    EXPECT_EQ(NSClassFromString("QuillmereTestClass"), nullptr);
}

TEST(ClassRegistryTest, HiddenClassIsNotFound) {
    {
        NSClassHiding hidden("CADisplayLink");
        EXPECT_EQ(NSClassFromString("CADisplayLink"), nullptr);
        EXPECT_NE(NSClassFromString("NSTimer"), nullptr);
    }
    EXPECT_NE(NSClassFromString("CADisplayLink"), nullptr);
}

TEST(VersionCompareTest, NumericSearchComparesDigitRunsByValue) {
    struct Case {
        const char* version;
        const char* other;
        NSComparisonResult numeric;
    };
    // In "3.10" against "3.9" the run 10 beats 9, although the character 1 sorts before 9. Leading
    // zeros do not count. The run of twenty nines exceeds the largest 64-bit integer, about
    // 1.8e19, so it must not wrap round to a small value.
    const Case cases[] = {
        {"3.1", "3.1", NSOrderedSame},
        {"3.1.2", "3.1", NSOrderedDescending},
        {"10.0", "3.1", NSOrderedDescending},
        {"7.1", "3.1", NSOrderedDescending},
        {"3.0", "3.1", NSOrderedAscending},
        {"2.2.1", "3.1", NSOrderedAscending},
        {"3.0.1", "3.1", NSOrderedAscending},
        {"3", "3.1", NSOrderedAscending},
        {"3.10", "3.9", NSOrderedDescending},
        {"03.1", "3.1", NSOrderedSame},
        {"3.1a", "3.1", NSOrderedDescending},
        {"", "3.1", NSOrderedAscending},
        {"99999999999999999999.0", "3.1", NSOrderedDescending},
        {"3.1", "99999999999999999999", NSOrderedAscending},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NSString(c.version).compare(c.other, NSNumericSearch), c.numeric)
            << c.version << " vs " << c.other;
        // Swapping the operands must mirror the result, which works by negation because the
        // ascending and descending constants are opposites around zero.
        EXPECT_EQ(NSStringCompare(c.other, c.version, NSNumericSearch), -c.numeric)
            << c.other << " vs " << c.version;
    }
    // Without the option, digits are characters like any other.
    EXPECT_EQ(NSString("10.0").compare("3.1"), NSOrderedAscending);
}

TEST(DeviceTest, SystemVersionIsThePlatformsUnlessSet) {
    UIDevice& device = UIDevice::currentDevice();
    EXPECT_EQ(&device, &UIDevice::currentDevice());
    EXPECT_EQ(device.systemVersion(), kPlatformSystemVersion);
    EXPECT_NE(device.systemVersion().compare("3.1", NSNumericSearch), NSOrderedAscending);
    device.setSystemVersion("3.0");
    EXPECT_EQ(device.systemVersion(), "3.0");
    EXPECT_EQ(device.systemVersion().compare("3.1", NSNumericSearch), NSOrderedAscending);
    // The device is shared by the whole process, and an empty string brings back the platform's
    // version, so later tests do not see 3.0.
    device.setSystemVersion("");
    EXPECT_EQ(device.systemVersion(), kPlatformSystemVersion);
}

} // namespace
