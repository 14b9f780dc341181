// SPDX-License-Identifier: MIT
// The character: its model positions in clip space, its texture coordinates passed on.
attribute vec4 inPosition;
attribute vec2 inTexcoord;

uniform mat4 modelViewProjectionMatrix;

varying vec2 varTexcoord;

void main()
{
    gl_Position = modelViewProjectionMatrix * inPosition;
    varTexcoord = inTexcoord;
}
