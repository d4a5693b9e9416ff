// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Which SDL audio driver the ring plays through, and under what name the
// sound server lists it: made of the sound variables and of what the pulse
// server says it is. The sound layer's only user of either.
#pragma once

#include <string>

// Where the ring plays, and what the layer changed to get there.
struct sound_route {
	bool chosen = false;	   // choose_route() has run
	std::string user_driver;   // SDL_AUDIODRIVER as the user gave it; empty for none
	bool through_alsa = false; // alsa on ALSA's pulse device, named by the layer
	std::string set_aside;	   // the user's driver that did not start, with SDL's reason
};

// The pulse server that SDL's pulse driver would reach, as it answers.
enum class pulse_server { none, pulseaudio, pipewire };

// Asked as SDL asks, through libpulse, but with no stream; none when there
// is no libpulse or no server, or it does not answer within a second.
pulse_server ask_pulse_server();

// Whether the route through ALSA's pulse device may be taken, given the
// library, and SDL_AUDIODRIVER and AUDIODEV as the user set them (null for
// unset): on classic SDL where neither is set. It is then taken on
// PipeWire's pulse server.
bool alsa_route_applies(bool classic, const char *driver, const char *audiodev);

// Names alsa on ALSA's pulse device, as choose_route() does where the
// route applies on PipeWire.
void take_alsa_route(sound_route &route);

// Before SDL's audio starts: names the clock's stream, keeps classic SDL's
// own buffering, and takes the route through ALSA's pulse device where it
// applies and the server is PipeWire's. Once; later calls do nothing.
void choose_route(sound_route &route);

// Starts SDL's audio if it is not running: on the route, or if that does
// not start, on SDL's own choice. A driver the user named that does not
// start gives way to SDL's own choice. Whether a driver runs; if not, error
// says why.
bool start_audio(sound_route &route, std::string &error);

// Why the device does not open, with SDL's reason, naming the driver the
// user asked for.
std::string open_error(const sound_route &route, const char *why);

// What the sound server holds of this process's streams and has not yet
// played, in microseconds (the most of a stream's buffer and its sink's
// latency together), as it says; -1 when it cannot tell: no pulse server,
// or none of this process's streams on it. PipeWire's says 0.
long long server_holds_us();

// The latency the user asked libpulse to give its programs' streams
// (PULSE_LATENCY_MSEC), in microseconds, which a server may hold of each;
// -1 where none was asked for (and on classic SDL, which drops it).
long long asked_latency_us();

// Names the clock's stream to the sound server as its desktop entry, unless
// the user named it.
void name_the_sound_stream();
