// The five clickable areas of the window and their hit test.
#include "buttons.h"

// The arrows are drawn in the background picture; the switch is the indicator square.
static constexpr SDL_Rect button_rects[button_count] = {
	/*  x    y    w   h      area */
	{ 83, 223, 13, 13 }, /* alarm hour up */
	{ 83, 237, 13, 13 }, /* alarm hour down */
	{ 160, 223, 13, 13 }, /* alarm minute up */
	{ 160, 237, 13, 13 }, /* alarm minute down */
	{ 180, 190, 15, 15 }, /* alarm on/off */
};

void init_buttons(SDL_Rect buttons[button_count])
{
	for (int i = 0; i < button_count; i++)
		buttons[i] = button_rects[i];
}

int find_button(const SDL_Rect buttons[button_count], Sint16 x, Sint16 y)
{
	// Left and top edges are inside, right and bottom edges outside; the sums
	// are taken in int so that no edge wraps at 16 bits.
	for (int i = 0; i < button_count; i++) {
		const SDL_Rect &r = buttons[i];
		if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
			return i;
	}
	return -1;
}
