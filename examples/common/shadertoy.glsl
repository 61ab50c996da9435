// Shadertoy bridge: runs a shader written around mainImage in Glimmerbox. Your file is a
// "#version 150" line, an include line naming "examples/common/shadertoy.glsl", then
//
//     void mainImage(out vec4 fragColor, in vec2 fragCoord) { ... }
//
// (the README shows it whole; the include directive is not written out here because the loader
// splices every include it finds, comments too), with mainImage (and everything it calls) after
// the include line. This file supplies the vertex function and a fragment function that calls
// mainImage for every pixel of the window.
//
// What mainImage sees:
//   fragCoord               the pixel's centre in pixels, (0.5, 0.5) at the bottom left
//   iResolution             vec3: the window's size in pixels, z = 1
//   iTime                   frame / framerate in seconds: it follows the frame number, never
//                           the clock, so a captured video matches the live view frame by frame
//   iTimeDelta, iFrameRate  1 / framerate and framerate
//   iFrame                  the frame number
//   iMouse                  while a button is held: xy = the pointer in pixels, z = +x, and
//                           w = +y in the frame the button went down, -y after it. With no
//                           button held: (0, 0, 0, 0), the state Shadertoy shows before the
//                           first click. A click shorter than a frame gives (x, y, -x, +y).
//                           (Shadertoy remembers the last drag position after a release and
//                           keeps zw at the click position; the frame block carries no memory
//                           from one frame to the next, so zw follows the pointer and a release
//                           returns to rest. Shaders that "use the mouse when z > 0, else
//                           animate" behave the same in both.)
//   iChannel0 .. iChannel3  the outputs of passes 0 to 3 (Buffer0 .. Buffer3): a pass drawn
//                           before this one gives its picture of this frame, this pass and later
//                           ones their picture of the previous frame. So Shadertoy's "Buffer A"
//                           becomes pass 0, and an Image tab that reads it pass 1.
//   iChannelResolution[i]   the window's size (pass buffers always have it)
//   iChannelTime[i]         iTime
//   iDate                   (0, 0, 0, iTime): there is no clock
//   iSampleRate             44100
//
// Alpha: as in Shadertoy's Image tab, the picture is opaque (alpha 1). A pass whose alpha is
// data for another pass keeps what mainImage wrote with this line above the include:
//     #define SHADERTOY_KEEP_ALPHA
//
// What pasted code must respect, because one text becomes both stages:
// - Use // comments: everything after this file's fragment function is hidden from the vertex
//   stage inside one block comment, and a block comment in your code would end it early.
// - The fragment stage exchanges every "in" and "out" that stands before a blank. This file
//   turns the parameter qualifiers back (out, in, inout, const in), and the names listed at the
//   end of the file. Any other name that ends in "in" or "out" right before a blank (say
//   "float fadeout = 1.0;") must be renamed or written without that blank ("fadeout= 1.0;").
// - GLSL 1.50 has most of what Shadertoy's GLSL ES 3.0 has; a shader that needs more (for
//   example floatBitsToUint) can ask for #version 330 instead, if the driver has it.

// Instance name given, so that the block's members take no names from pasted code.
layout(std140) uniform GlimmerboxBlock {
    vec2 mouse;       // -1..1 across the window, y up
    float mouseClick; // 1 in the frame after a button went down
    float mouseDown;  // 1 while a button is held
    vec2 resolution;  // window size in pixels
    int frame;        // the frame number
    int framerate;    // frames per second
} glimmerbox;

uniform sampler2D Buffer0;
uniform sampler2D Buffer1;
uniform sampler2D Buffer2;
uniform sampler2D Buffer3;
#define iChannel0 Buffer0
#define iChannel1 Buffer1
#define iChannel2 Buffer2
#define iChannel3 Buffer3

vec3 iResolution;
float iTime;
float iTimeDelta;
float iFrameRate;
int iFrame;
vec4 iMouse;
vec4 iDate;
float iSampleRate;
vec3 iChannelResolution[4];
float iChannelTime[4];

// mainImage as the fragment stage sees it once the qualifiers are turned back (see the end of
// the file); a macro, because the exchange would change the keyword written here.
#define SHADERTOY_INOUT inout
void mainImage(SHADERTOY_INOUT vec4 fragColor, vec2 fragCoord);

void shadertoy_set_inputs() {
    iResolution = vec3(glimmerbox.resolution, 1.0);
    iFrameRate = float(glimmerbox.framerate);
    iTime = float(glimmerbox.frame) / iFrameRate;
    iTimeDelta = 1.0 / iFrameRate;
    iFrame = glimmerbox.frame;
    iDate = vec4(0.0, 0.0, 0.0, iTime);
    iSampleRate = 44100.0;
    for (int i = 0; i < 4; i++) {
        iChannelResolution[i] = iResolution;
        iChannelTime[i] = iTime;
    }
    vec2 pointer = (glimmerbox.mouse * 0.5 + 0.5) * glimmerbox.resolution;
    bool held = glimmerbox.mouseDown > 0.5;
    bool clicked = glimmerbox.mouseClick > 0.5;
    iMouse = held || clicked
                 ? vec4(pointer, held ? pointer.x : -pointer.x, clicked ? pointer.y : -pointer.y)
                 : vec4(0.0);
}

in vec3 in_Position; // the full-window quad

void vert() {
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    shadertoy_set_inputs();
    vec4 colour = vec4(0.0, 0.0, 0.0, 1.0);
    mainImage(colour, gl_FragCoord.xy);
#ifndef SHADERTOY_KEEP_ALPHA
    colour.a = 1.0;
#endif
    gl_FragColor = colour;
}

// Only the fragment stage reaches this point, and there the exchange has already turned each
// qualifier of your code into its opposite: these lines (which the exchange rewrites too, into
// "in" becomes inout, "out" becomes nothing, "inin" becomes inout) turn them back.
#define out inout
#define out
#define inout inout
// Common names ending in "in" or "out" before a blank: the exchange renames them (origin to
// origout), and each line here (rewritten the same way) names them back.
#define sin sin
#define min min
#define origin origin
#define domain domain
#define terrain terrain
#define margin margin
#define skin skin
#define spin spin
#define begin begin
#define layout layout
#define fadeout fadeout
#define cutout cutout
