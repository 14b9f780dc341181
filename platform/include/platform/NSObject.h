// SPDX-License-Identifier: MIT
// The root of the platform's object classes: what a class registry entry creates, and what a
// timer or display link hands its target as the sender.
#ifndef QUILLMERE_PLATFORM_NSOBJECT_H
#define QUILLMERE_PLATFORM_NSOBJECT_H

class NSObject {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject() = default;
};

#endif
