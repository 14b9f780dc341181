// SPDX-License-Identifier: MIT
// The renderer a view drives: the scene renderer drawing into a framebuffer whose colour storage
// is the view's layer, presenting each frame and following the layer's size.
//
// Its GL names and context are module-level state of ES2Renderer.cpp, so at most one exists at a
// time (the view makes exactly one).
#ifndef QUILLMERE_ES2_RENDERER_H
#define QUILLMERE_ES2_RENDERER_H

#include "platform/CAEAGLLayer.h"
#include "platform/EAGLContext.h"
#include "renderer/OpenGLRenderer.h"

#include <memory>

class ES2Renderer : public OpenGLRenderer {
public:
    // Builds the drawable framebuffer on `drawable` and then the scene, which presents one frame
    // before this returns. `context` must be current. Yields nothing, with every GL object it
    // made deleted, when the framebuffer is incomplete ("failed to make complete framebuffer
    // object %x" in the log).
    static std::unique_ptr<ES2Renderer> initWithContext(std::shared_ptr<EAGLContext> context,
                                                        CAEAGLLayer* drawable);
    // Draws one frame into the drawable framebuffer and presents it.
    void render() override;
    // Gives both renderbuffers the layer's current size and sets the viewport to it. False when
    // the framebuffer is incomplete afterwards ("Failed to make complete framebuffer object %x").
    bool resizeFromLayer(CAEAGLLayer* layer);
    // Deletes the drawable framebuffer and its renderbuffers, then the scene. Needs the
    // renderer's context current.
    ~ES2Renderer() override;

private:
    ES2Renderer() = default;
};

#endif
