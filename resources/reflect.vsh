// SPDX-License-Identifier: MIT
// The ground quad. Besides its clip position it hands on where each point of the floor lies
// relative to the eye, and its normal as the eye sees it, from which the fragment stage finds
// the point of the reflection texture that the floor shows there.
attribute vec4 inPosition;
attribute vec3 inNormal;

uniform mat4 modelViewMatrix;
uniform mat4 modelViewProjectionMatrix;
uniform mat3 normalMatrix;

varying vec3 varEyePosition;
varying vec3 varEyeNormal;

void main()
{
    gl_Position = modelViewProjectionMatrix * inPosition;
    varEyePosition = (modelViewMatrix * inPosition).xyz;
    varEyeNormal = normalMatrix * inNormal;
}
