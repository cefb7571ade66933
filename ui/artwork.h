#pragma once
// The program's own pictures: the maker's logo, the four indicator lights and
// the program icon.
#include "platform/toolkit/image.h"

// 201 x 50, 24-bit colour.
platform::Image LogoBitmap();

enum class LightColour { Red, Green, Grey, Yellow };
// 16 x 16, drawn from the 16 colours of the classic palette only.
platform::Image LightBitmap(LightColour colour);

// 32 x 32 and 16 x 16 with a transparent ground.
platform::Icon ProgramIcon();

// The maker's emblem: a disc with sound waves leaving a source on its left.
class CPixelCanvas;
void DrawEmblem(CPixelCanvas& canvas, double dCentreX, double dCentreY, double dRadius);
