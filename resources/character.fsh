// SPDX-License-Identifier: MIT
// The character shows its texture as it is.
precision mediump float;

uniform sampler2D diffuseTexture;

varying vec2 varTexcoord;

void main()
{
    gl_FragColor = texture2D(diffuseTexture, varTexcoord);
}
