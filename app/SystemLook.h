// What the program asks of the toolkit so that the window looks and takes the keyboard the same
// on every system it is built for.
#pragma once

namespace zandrel {

// Call once the application object exists and before the window is created: the style decides
// each control's focus policy as the control is made. Where the system's defaults already give
// the one look and the full Tab cycle (Linux) it changes nothing.
void AdoptUniformLook();

}  // namespace zandrel
