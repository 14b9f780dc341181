// SPDX-License-Identifier: MIT
// The polished floor: the reflection texture read where the mirror image lies behind this point
// of the floor, slightly darkened toward the floor's own colour.
//
// The mirror image was drawn from this same eye, looking the same way, through a square view of
// 90 degrees (x and y divided by the distance along -z). Projecting this point's eye position in
// that same way finds the mirror image's pixel in line with it: the image lies below the character
// and upside down, its proportions kept whatever the shape of the screen. Reading in eye space,
// not at the screen position, keeps a wide or tall view from stretching the reflection.
//
// The floor's normal tells how its surface leans within the quad's own frame, where (0, 0, 1) is
// flat: a lean moves the point read a little, as ripples on the floor would. The flat ground quad
// moves nothing.
precision mediump float;

uniform sampler2D diffuseTexture;

varying vec3 varEyePosition;
varying vec3 varEyeNormal;

const vec3 floorColor = vec3(0.15, 0.12, 0.18);
const float reflectance = 0.75;
const float rippleStrength = 0.05;

void main()
{
    vec2 direction = varEyePosition.xy / -varEyePosition.z;
    vec2 lean = normalize(varEyeNormal).xy;
    vec2 coord = 0.5 + 0.5 * direction + rippleStrength * lean;
    vec3 reflection = texture2D(diffuseTexture, coord).rgb;
    gl_FragColor = vec4(mix(floorColor, reflection, reflectance), 1.0);
}
