// Passes, frame uniforms and presentation.
#pragma once

struct App;

// Draws one frame: advances the frame counter and presents every delay-th frame.
void render_frame(App* app);
