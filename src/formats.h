// What the clock accepts as a ring sound or a picture, checked before a library parses it.
#pragma once

#include <cstddef>
#include <vector>

// Reads a whole data file of at most max_size bytes; false when it cannot.
bool read_data_file(const char *path, size_t max_size, std::vector<unsigned char> &data);

// A RIFF/WAVE file of PCM, 1 or 2 channels, 8 or 16 bits, 4 kHz to 192 kHz,
// its fmt and data chunks inside the file. Anything else can bring SDL's
// audio converter down.
bool wav_header_ok(const unsigned char *data, size_t size);

// An uncompressed Windows BMP whose pixel rows fit in the file and whose size
// stays within what a window picture needs. Anything else can make SDL
// allocate far more than the file holds.
bool bmp_header_ok(const unsigned char *data, size_t size);
