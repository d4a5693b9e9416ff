#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
"""The tables of docs/performance.md, from the figures bench/run.sh saved.

Usage:
  python3 bench/report.py [RESULTS]               print the tables
  python3 bench/report.py --update DOC [RESULTS]  rewrite DOC's generated parts
  python3 bench/report.py --check DOC [RESULTS]   exit 1 if they differ from DOC
  python3 bench/report.py --trim < FULL > TRIMMED (bench/run.sh's use)
RESULTS is bench/results by default.

The figures are small text files, kept in the repository so that the document
can be remade without a run:
  run.tsv              key and value: the machine, the libraries, the settings
  NAME.tsv             one measurement: a header line naming the columns, then
                       one line per program and library, tab-separated
  callgrind.tsv        bench/cost.sh's figures (items 1 and 5): instructions per
                       frame and to the first frame from callgrind's dumps
  bursts.tsv           item 8: one line per ring, by route ("route", the clock's
                       own; "pulse", SDL's pulse driver): the burst's frames
                       (0 for none) and where it began from the ring's onset
  callgrind/RUN.LIB.WHO.txt
                       callgrind_annotate --inclusive=yes --tree=calling of one
                       dump of the main thread (RUN: frame, one frame in the
                       middle of the idle window; start, exec to the end of the
                       first SDL_Flip), trimmed by --trim: paths shortened to
                       the last name, small costs left out
WHO names the program (quorin, before, ref, mixer, soft, start, xclock, oclock; see
LABELS; "before" is the build of an earlier version that BENCH_BEFORE names),
LIB the SDL library (classic, sdl12-compat) or "-" for a program without SDL.

A generated part of the document sits between the lines
"<!-- bench/report.py: NAME -->" and "<!-- bench/report.py: end -->"; NAME is
one of BLOCKS below.

To add a measurement:
  1. in bench/run.sh, take it and save it with the tsv helper: one header line
     ("tsv sound who lib wall_s sched_ns wakeups") and one line per program;
  2. here, write a function that takes the figures (d) and yields rows of the
     main table with row(...), reading the file with d.rows("sound", who=...,
     lib=...), and add it to MEASUREMENTS; a target is a Target (text, test).
     A table of its own goes in a function returning markdown lines, named in
     BLOCKS.
"""

import difflib
import os
import re
import statistics
import sys

LABELS = {
	"quorin": "quorin-timer",
	"before": "quorin-timer before",
	"ref": "ref loop",
	"mixer": "ref loop --mixer",
	"soft": "ref loop, software window",
	"start": "ref loop, clock's start-up",
	"xclock": "xclock -digital -update 1",
	"oclock": "oclock",
}

# Call lines and functions below this share of a run's total are left out of
# the trimmed profiles, except those of the program's own code.
TRIM_SHARE = 0.005

# ---------------------------------------------------------------------------
# callgrind_annotate's output.

LINE = re.compile(r"^\s*([\d,]+)\s+([*>])\s+(.*?)(?: \(([\d,]+)x\))?(?: \[([^\[\]]*)\])?$")
TOTAL = re.compile(r"^\s*([\d,]+)\s+PROGRAM TOTALS$")
TARGET = re.compile(r"^Profiled target:\s+(\S+)")


def parse_annotated(lines, strip_files):
	"""(total, own object, blocks): blocks maps (function, object) to
	[inclusive cost, [(callee, callee object, cost, calls)]], in the order read."""
	total, own, blocks, current = 0, "", {}, None
	for line in lines:
		line = line.rstrip("\n")
		m = TARGET.match(line)
		if m:
			own = os.path.basename(m.group(1))
			continue
		m = TOTAL.match(line)
		if m:
			total = int(m.group(1).replace(",", ""))
			continue
		m = LINE.match(line)
		if not m:
			continue
		cost, kind, name, calls, obj = m.groups()
		if strip_files:
			name = name.split(":", 1)[1] if ":" in name else name
		key = (name, os.path.basename(obj or "???"))
		cost = int(cost.replace(",", ""))
		if kind == "*":
			# A function met again (the same name in two source files) adds up.
			current = blocks.setdefault(key, [0, []])
			current[0] += cost
		elif current is not None:
			current[1].append((key[0], key[1], cost, int((calls or "0").replace(",", ""))))
	return total, own, blocks


def trim(lines, out):
	total, own, blocks = parse_annotated(lines, strip_files=True)
	least = total * TRIM_SHARE
	out.write("# callgrind_annotate --inclusive=yes --tree=calling of one thread, without\n"
		  "# paths, and without functions and calls under %g%% of the total outside %s\n"
		  % (100 * TRIM_SHARE, own))
	out.write("Profiled target:  %s\n" % own)
	out.write("%s  PROGRAM TOTALS\n" % f"{total:,}")
	for (name, obj), (cost, calls) in blocks.items():
		mine = obj == own
		if not mine and cost < least:
			continue
		out.write("\n%s  *  %s [%s]\n" % (f"{cost:,}", name, obj))
		for callee, callee_obj, c, n in calls:
			if mine or c >= least:
				out.write("%s  >   %s (%dx) [%s]\n" % (f"{c:,}", callee, n, callee_obj))


class Profile:
	def __init__(self, path):
		with open(path, encoding="utf-8") as f:
			self.total, self.own, self.blocks = parse_annotated(f, strip_files=False)

	def own_blocks(self):
		for (name, obj), block in self.blocks.items():
			if obj == self.own and name != "(below main)":
				yield name, block

	def own_calls(self):
		"""{callee: [cost, calls]} of the calls out of the program's own code, and
		the cost of that code itself."""
		out, mine = {}, 0
		for _, (cost, calls) in self.own_blocks():
			mine += cost - sum(c for _, _, c, _ in calls)
			for callee, obj, c, n in calls:
				if obj != self.own:
					out.setdefault(callee, [0, 0])
					out[callee][0] += c
					out[callee][1] += n
		return out, mine

	def contributors(self):
		"""The three largest calls made by main, with the dynamic loader's work
		before main; each followed down its heaviest callees while they keep
		3/4 of its cost, to the last named one."""
		top, heaviest = {}, {}
		for (name, obj), (_, calls) in self.blocks.items():
			for callee, callee_obj, c, _ in calls:
				if (name == "main" and obj == self.own) or callee == "_dl_start":
					top[(callee, callee_obj)] = top.get((callee, callee_obj), 0) + c
				if callee != name and c > heaviest.get((name, obj), (0, None))[0]:
					heaviest[(name, obj)] = (c, (callee, callee_obj))
		parts = []
		for root, cost in sorted(top.items(), key=lambda kv: -kv[1])[:3]:
			text = "%s %.0f%%" % (root[0], 100 * cost / self.total)
			node, deep = root, None
			for _ in range(40):
				c, child = heaviest.get(node, (0, None))
				# A callee shared with other callers costs more than the root: the walk ends.
				if child is None or c < 0.75 * cost or c > cost:
					break
				node = child
				if not node[0].startswith("0x"):
					deep = (node[0], c)
			if deep and deep[0] != root[0]:
				text += " (%s %.0f%%)" % (deep[0], 100 * deep[1] / self.total)
			parts.append(text)
		return "; ".join(parts)


# ---------------------------------------------------------------------------
# The saved figures.


class Figures:
	def __init__(self, results):
		self.results = results
		self.tables, self.profiles = {}, {}
		self.run = {}
		if not os.path.exists(os.path.join(results, "run.tsv")):
			sys.exit(f"report: no figures in {results} (bash bench/run.sh saves them)")
		for name in sorted(os.listdir(results)):
			if not name.endswith(".tsv"):
				continue
			with open(os.path.join(results, name), encoding="utf-8") as f:
				lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
			if name == "run.tsv":
				self.run = {line[0]: line[1] if len(line) > 1 else "" for line in lines}
			else:
				self.tables[name[:-4]] = [dict(zip(lines[0], line)) for line in lines[1:]]
		self.libs = self.run.get("libs", "").split()

	def rows(self, table, **match):
		return [r for r in self.tables.get(table, [])
			if all(r.get(k) == v for k, v in match.items())]

	def row(self, table, **match):
		found = self.rows(table, **match)
		return found[0] if found else None

	def number(self, table, column, **match):
		r = self.row(table, **match)
		return float(r[column]) if r and r.get(column, "") not in ("", "-") else None

	def profile(self, name):
		if name not in self.profiles:
			path = os.path.join(self.results, "callgrind", name + ".txt")
			self.profiles[name] = Profile(path) if os.path.exists(path) else None
		return self.profiles[name]

	def peers(self, lib, table="cpu"):
		"""The programs measured on lib, in the order of LABELS."""
		present = {r["who"] for r in self.rows(table, lib=lib)}
		return [w for w in LABELS if w in present]


# ---------------------------------------------------------------------------
# Formatting.


def fmt_int(v):
	return "-" if v is None else f"{round(v):,}"


def fmt(v, form="%.3f"):
	return "-" if v is None else form % v


def ratio(a, b):
	return a / b if a is not None and b is not None and a > 0 and b > 0 else None


class Target:
	def __init__(self, text, test):
		self.text, self.test = text, test

	def met(self, v):
		return "yes" if v is not None and self.test(v) else "no"


def at_most(limit):
	return Target("≤ %g" % limit, lambda v: v <= limit)


def row(item, measure, lib, value, peer, ratio_text="", target=None, target_value=None):
	"""A line of the main table; the target is tested on target_value."""
	return [str(item), measure, lib, value, peer, ratio_text,
		target.text if target else "", target.met(target_value) if target else ""]


def table(header, rows, align=None):
	lines = ["| " + " | ".join(header) + " |",
		 "|" + "|".join(align or ["---"] * len(header)) + "|"]
	lines += ["| " + " | ".join(r) + " |" for r in rows]
	return lines


# ---------------------------------------------------------------------------
# The measurements: each yields rows of the main table.


def frame_costs(d, lib, who):
	"""(instructions per frame on the main thread, other threads' instructions
	per second, frames) over bench/cost.sh's idle window, or Nones."""
	r = d.row("callgrind", lib=lib, who=who)
	if not r or int(r["frames"]) <= 0:
		return None, None, None
	return (int(r["frame_instructions"]), int(r["other_instructions"]) / float(r["window_s"]),
		int(r["frames"]))


def start_cost(d, lib, who):
	"""Instructions of the main thread from exec to the end of the first frame."""
	return d.number("callgrind", "start_instructions", lib=lib, who=who)


def instructions_per_frame(d):
	for lib in d.libs:
		qf, qo, qn = frame_costs(d, lib, "quorin")
		rf, ro, _ = frame_costs(d, lib, "ref")
		_, mo, _ = frame_costs(d, lib, "mixer")
		r = ratio(qf, rf)
		yield row(1, f"instructions per frame, main thread (over {fmt_int(qn)} frames)", lib,
			  fmt_int(qf), f"ref loop {fmt_int(rf)}", fmt(r), at_most(1.1), r)
		for who in ("soft", "start"):
			if who not in d.peers(lib, "callgrind"):
				continue
			sf, _, _ = frame_costs(d, lib, who)
			x = ratio(qf, sf)
			yield row(1, "instructions per frame, main thread", lib, fmt_int(qf),
				  f"{LABELS[who]} {fmt_int(sf)}", fmt(x), at_most(1.1), x)
		yield row(1, "other threads (audio, renderer), instructions per second idle", lib,
			  fmt_int(qo), f"ref loop {fmt_int(ro)}; with --mixer {fmt_int(mo)}",
			  "", Target("0", lambda v: v == 0), qo)


def cpu(d, who, lib, clock="sched"):
	"""Percent of one core over the window: scheduler time, main thread's
	scheduler time, or utime + stime in clock ticks."""
	r = d.row("cpu", who=who, lib=lib)
	if not r:
		return None
	wall = float(r["wall_s"])
	if clock == "ticks":
		return int(r["ticks"]) / float(d.run["clk_tck"]) / wall * 100
	return int(r[clock + "_ns"]) / 1e9 / wall * 100


def mib(d, who, lib, column):
	v = d.number("cpu", column, who=who, lib=lib)
	return None if v is None else v / 1024


def started(d, lib):
	"""The peer of the cost case: the bare loop started as the clock starts,
	in a run that had it; else the bare loop drawn as the clock draws."""
	return "start" if "start" in d.peers(lib, "callgrind") else fair(d, lib, "callgrind")


def fair(d, lib, table="cpu"):
	"""The bare loop drawn the way the clock draws: in software on sdl12-compat."""
	return "soft" if "soft" in d.peers(lib, table) else "ref"


def wakeups(d, table, who, lib):
	"""Context switches of all the program's threads per second."""
	r = d.row(table, who=who, lib=lib)
	return int(r["switches"]) / float(r["wall_s"]) if r and r.get("switches") else None


def steady_cpu_and_memory(d):
	seconds = d.run.get("seconds", "?")
	for lib in d.libs:
		q = cpu(d, "quorin", lib)
		for who in d.peers(lib):
			if who == "quorin":
				continue
			x = ratio(q, cpu(d, who, lib))
			# Against the bare loop drawn as the clock draws, without the mixer;
			# the OpenGL one on sdl12-compat is far dearer, and kept its older target.
			target = (at_most(1.05) if who == fair(d, lib)
				  else at_most(1.1) if who == "ref" else None)
			yield row(2, f"steady CPU, % of one core over {seconds} s (scheduler time)", lib,
				  fmt(q), f"{LABELS[who]} {fmt(cpu(d, who, lib))}", fmt(x), target, x)
		peers = [w for w in (fair(d, lib), "before") if w in d.peers(lib)]
		yield row(2, "wake-ups per second, all threads (context switches)", lib,
			  fmt(wakeups(d, "cpu", "quorin", lib), "%.1f"),
			  "; ".join(f"{LABELS[w]} {fmt(wakeups(d, 'cpu', w, lib), '%.1f')}" for w in peers))
		qt, rt = cpu(d, "quorin", lib, "ticks"), cpu(d, "ref", lib, "ticks")
		x = ratio(qt, rt)
		yield row(2, f"steady CPU, % of one core over {seconds} s (utime + stime, "
			  f"1/{d.run.get('clk_tck', '?')} s ticks)", lib, fmt(qt), f"ref loop {fmt(rt)}",
			  fmt(x), at_most(1.1), x)
		for measure, column, limit in (("peak RSS (VmHWM), MiB", "vmhwm_kb", 16),
					       ("anonymous RSS (RssAnon), MiB", "rssanon_kb", 3.5)):
			v = mib(d, "quorin", lib, column)
			yield row(2, measure, lib, fmt(v, "%.2f"),
				  f"ref loop {fmt(mib(d, 'ref', lib, column), '%.2f')}", "",
				  at_most(limit), v)


def start_times(d, lib, who, column, driver="dummy"):
	v = [float(r[column]) for r in d.rows("start", lib=lib, who=who, driver=driver)]
	return (statistics.median(v), min(v)) if v else (None, None)


def exec_to_first_frame(d):
	starts = d.run.get("starts", "?")
	for driver in ("dummy", "pulse"):
		after = "" if driver == "dummy" else ", with a sound server"
		for lib in d.libs:
			qm, _ = start_times(d, lib, "quorin", "map_ms", driver)
			qp, qf = start_times(d, lib, "quorin", "paint_ms", driver)
			if qp is None:
				continue
			for who in d.peers(lib, "start"):
				if who == "quorin":
					continue
				pm, _ = start_times(d, lib, who, "map_ms", driver)
				pp, pf = start_times(d, lib, who, "paint_ms", driver)
				x = ratio(qp, pp)
				target = at_most(1.1) if who == ("ref" if driver == "dummy" else fair(d, lib)) else None
				peer = LABELS[who]
				yield row(3, f"exec to window mapped{after}, ms, median of {starts}", lib,
					  fmt(qm, "%.1f"), f"{peer} {fmt(pm, '%.1f')}", fmt(ratio(qm, pm)))
				yield row(3, f"exec to first frame on screen{after}, ms, median of {starts}", lib,
					  fmt(qp, "%.1f"), f"{peer} {fmt(pp, '%.1f')}", fmt(x), target, x)
				yield row(3, f"exec to first frame on screen{after}, ms, fastest of {starts}", lib,
					  fmt(qf, "%.1f"), f"{peer} {fmt(pf, '%.1f')}", fmt(ratio(qf, pf)))


def memory_after_frames(d):
	equal = Target("equal", lambda v: v[0] is not None and v[0] == v[1])

	def kb(lib, who, frames, column):
		return d.number("frames", column, lib=lib, who=who, frames=str(frames))

	for lib in d.libs:
		q = [kb(lib, "quorin", n, "vmrss_kb") for n in (1000, 10000)]
		a = [kb(lib, "quorin", n, "rssanon_kb") for n in (1000, 10000)]
		peers = "; ".join(
			f"{LABELS[who]} " + " / ".join(fmt_int(kb(lib, who, n, "vmrss_kb")) for n in (1000, 10000))
			for who in d.peers(lib, "frames") if who != "quorin")
		yield row(4, "VmRSS after 1,000 / 10,000 frames, kB (RssAnon)", lib,
			  f"{fmt_int(q[0])} / {fmt_int(q[1])} ({fmt_int(a[0])} / {fmt_int(a[1])})",
			  peers, "", equal, q)


def instructions_to_first_frame(d):
	for lib in d.libs:
		q = start_cost(d, lib, "quorin")
		# The target is against the peer that starts as the clock starts; the
		# bare loops show what the libraries alone spend on it.
		for who in ("start", "ref", "soft"):
			if who not in d.peers(lib, "callgrind"):
				continue
			x = ratio(q, start_cost(d, lib, who))
			yield row(5, "instructions from exec to first frame, main thread", lib, fmt_int(q),
				  f"{LABELS[who]} {fmt_int(start_cost(d, lib, who))}", fmt(x),
				  at_most(1.1) if who == "start" else None, x)
		profiles = {who: d.profile(f"start.{lib}.{who}") for who in ("quorin", started(d, lib))}
		yield row(5, "largest contributors (inclusive)", lib,
			  profiles["quorin"].contributors() if profiles["quorin"] else "-",
			  ", ".join(f"{LABELS[w]}: " + (p.contributors() if p else "-")
				    for w, p in profiles.items() if w != "quorin"))


def desk_cpu(d, who, lib, column="sched_ns"):
	"""Percent of one core over the desktop window: the program's scheduler
	time, or its X server's (x_ns), or its sound server's (server_ns)."""
	r = d.row("desktop", who=who, lib=lib)
	return int(r[column]) / 1e9 / float(r["wall_s"]) * 100 if r else None


def desk_whole(d, who, lib):
	"""The program, its X server and its sound server together."""
	parts = [desk_cpu(d, who, lib, c) for c in ("sched_ns", "x_ns", "server_ns")]
	return None if None in parts else sum(parts)


def server_ticks(d, who, lib):
	"""The sound server's utime + stime, clock ticks per 10 s."""
	r = d.row("desktop", who=who, lib=lib)
	return int(r["server_ticks"]) * 10 / float(r["wall_s"]) if r else None


def held(r):
	"""Streams and sink state at the start and at the end of the window."""
	return (f"{r['streams_start']} / {r['sink_start']}, {r['streams_end']} / {r['sink_end']}"
		if r else "-")


def threads_of(r):
	"""(main thread's name, [(name, context switches)] of the other threads)."""
	if not r:
		return None, []
	parts = [t.rsplit(":", 1) for t in r["thread_switches"].split(",") if t]
	return parts[0][0], [(name, int(n)) for name, n in parts[1:]]


def awake(r):
	"""The threads besides the main one that ran during the window."""
	return [name for name, n in threads_of(r)[1] if n > 0]


def threads_text(r):
	_, rest = threads_of(r)
	if not r:
		return "-"
	woke = [f"{name} ({n})" for name, n in rest if n > 0]
	slept = [name for name, n in rest if n == 0]
	text = "awake: " + (", ".join(woke) if woke else "none")
	return text + ("; asleep: " + ", ".join(slept) if slept else "")


def between_rings(d):
	seconds = d.run.get("seconds", "?")
	for lib in d.libs:
		q, b = d.row("desktop", who="quorin", lib=lib), d.row("desktop", who="before", lib=lib)
		if not q:
			continue
		p = fair(d, lib, "desktop")
		before = f"{LABELS['before']} " if b else None

		def quiet(r):
			return all(r[k] == "0" for k in ("streams_start", "streams_end")) and all(
				r[k] == "SUSPENDED" for k in ("sink_start", "sink_end"))

		yield row(6, "playback streams / sink state at the start, at the end of the window", lib,
			  held(q), before + held(b) if b else "", "",
			  Target("0 / SUSPENDED", quiet), q)
		qs, ps = server_ticks(d, "quorin", lib), server_ticks(d, p, lib)
		peers = f"with {LABELS[p]} (no clock) {fmt(ps, '%.1f')}"
		if b:
			peers += f"; with {LABELS['before']} {fmt(server_ticks(d, 'before', lib), '%.1f')}"
		yield row(6, "sound server CPU, utime + stime ticks per 10 s", lib, fmt(qs, "%.1f"),
			  peers, "", Target("within 2", lambda v: v is not None and abs(v) <= 2),
			  None if qs is None or ps is None else qs - ps)
		peers = f"with {LABELS[p]} {fmt(desk_cpu(d, p, lib, 'server_ns'))}"
		if b:
			peers += f"; with {LABELS['before']} {fmt(desk_cpu(d, 'before', lib, 'server_ns'))}"
		yield row(6, "sound server CPU, % of one core (scheduler time)", lib,
			  fmt(desk_cpu(d, "quorin", lib, "server_ns")), peers)
		yield row(6, f"threads besides the main one, context switches over {seconds} s", lib,
			  threads_text(q), before + threads_text(b) if b else "", "",
			  Target("none awake", lambda v: not v), awake(q))
		x = ratio(desk_cpu(d, "quorin", lib), desk_cpu(d, p, lib))
		peers = f"{LABELS[p]} {fmt(desk_cpu(d, p, lib))}"
		if b:
			peers += f"; {LABELS['before']} {fmt(desk_cpu(d, 'before', lib))}"
		yield row(6, "steady CPU, % of one core (scheduler time)", lib,
			  fmt(desk_cpu(d, "quorin", lib)), peers, fmt(x), at_most(1.05), x)
		peers = f"{LABELS[p]} {fmt(wakeups(d, 'desktop', p, lib), '%.1f')}"
		if b:
			peers += f"; {LABELS['before']} {fmt(wakeups(d, 'desktop', 'before', lib), '%.1f')}"
		yield row(6, "wake-ups per second, all threads (context switches)", lib,
			  fmt(wakeups(d, "desktop", "quorin", lib), "%.1f"), peers)
		x = ratio(desk_whole(d, "quorin", lib), desk_whole(d, p, lib))
		peers = f"{LABELS[p]} {fmt(desk_whole(d, p, lib))}"
		if b:
			peers += f"; {LABELS['before']} {fmt(desk_whole(d, 'before', lib))}"
		yield row(6, "the program + its X server + its sound server, % of one core", lib,
			  fmt(desk_whole(d, "quorin", lib)), peers, fmt(x))


def lateness(d, lib, who):
	"""(milliseconds after the due second of each ring heard, rings timed)."""
	rows = d.rows("ring", lib=lib, who=who)
	heard = [1000 * float(r["late_s"]) for r in rows if r["late_s"] not in ("", "-")]
	return heard, len(rows)


def lateness_text(heard, n):
	if not n:
		return "-"
	text = (f"{statistics.median(heard):.0f} / {max(heard):.0f}" if heard else "-")
	return text + (f" ({n - len(heard)} of {n} not heard)" if len(heard) < n else "")


def ring_lateness(d):
	for lib in d.libs:
		q, n = lateness(d, lib, "quorin")
		if not n:
			continue
		b, bn = lateness(d, lib, "before")
		peer = f"{LABELS['before']} {lateness_text(b, bn)}" if bn else ""
		yield row(7, f"ring heard after the start of its due second, ms, median / latest of {n}",
			  lib, lateness_text(q, n), peer, "",
			  Target("≤ 300, all heard", lambda v: v is not None and v <= 300),
			  max(q) if q and len(q) == n else None)


def bursts(d, lib, route):
	"""(rings, the bursts' lengths in frames, each burst's start from its
	ring's onset in ms) of one route of item 8."""
	rows = d.rows("bursts", lib=lib, route=route)
	found = [r for r in rows if int(r["frames"]) > 0]
	return len(rows), [int(r["frames"]) for r in found], [r["from_onset_ms"] for r in found]


def per_ring(d, lib, route):
	n, found, _ = bursts(d, lib, route)
	return len(found) / n if n else None


def bursts_text(d, lib, route):
	n, found, _ = bursts(d, lib, route)
	return f"{len(found)} of {n} ({len(found) / n:.2f} per ring)" if n else "-"


PULSE_DRIVER = "SDL's pulse driver (SDL_AUDIODRIVER=pulse)"


def click_on_pipewire(d):
	for lib in d.libs:
		n, found, _ = bursts(d, lib, "route")
		if not n:
			continue
		q, p = per_ring(d, lib, "route"), per_ring(d, lib, "pulse")
		yield row(8, "rings with a burst over another stream on PipeWire, of those played",
			  lib, bursts_text(d, lib, "route"), f"{PULSE_DRIVER} {bursts_text(d, lib, 'pulse')}",
			  fmt(q / p) if q is not None and p else "",
			  Target("0", lambda v: v == 0), len(found))


MEASUREMENTS = [
	instructions_per_frame,
	steady_cpu_and_memory,
	exec_to_first_frame,
	memory_after_frames,
	instructions_to_first_frame,
	between_rings,
	ring_lateness,
	click_on_pipewire,
]

# ---------------------------------------------------------------------------
# The generated parts of the document.


def library_names(d):
	return "; ".join(d.run.get("lib." + lib, lib) for lib in d.libs)


def results_block(d):
	r = d.run
	out = [
		f"{r['date']}; {r['cores']} cores, {r['cpu']}; Linux {r['kernel']}; {r['os']}.",
		f"Libraries: {library_names(d)}; SDL_ttf {r['sdl_ttf']}, SDL_mixer {r['sdl_mixer']}; "
		f"Xvfb; SDL_AUDIODRIVER=dummy, but pulse to a private PulseAudio server in items 6 "
		f"and 7, and a private PipeWire in item 8. `make bench` (bash bench/run.sh), "
		f"BENCH_SECONDS={r['seconds']}, BENCH_RINGS={r.get('rings', '-')}.",
		f"Load average (1 min) {r['load_start']} at the start of the run, {r['load_end']} "
		f"at its end.",
		"Ratios are quorin-timer over the peer named in the row, measured in the same run.",
	]
	if r.get("before"):
		out.append(f"{LABELS['before']}: the build of {r['before']} (BENCH_BEFORE).")
	reruns = {}
	for key, value in sorted(r.items()):
		if key.startswith("rerun."):
			reruns.setdefault(value, []).append(key.split(".", 1)[1])
	for value, items in sorted(reruns.items()):
		date, start, end = (value.split("|") + ["-", "-"])[:3]
		out.append(f"Item{'s' if len(items) > 1 else ''} {', '.join(items)} run again on {date} "
			   f"(BENCH_ITEMS), load average {start} at the start, {end} at the end.")
	out += [
		"",
	]
	rows = [line for measure in MEASUREMENTS for line in measure(d)]
	out += table(["Item", "Measure", "Library", "quorin-timer", "Peer", "Ratio", "Target", "Met"],
		     rows)

	out += ["", f"Steady CPU and memory, all started together after {r['warmup']} s, one window "
		f"of {r['seconds']} s:", ""]
	rows = []
	for lib in d.libs + ["-"]:
		for who in d.peers(lib):
			rows.append([LABELS[who], lib, fmt(cpu(d, who, lib)), fmt(cpu(d, who, lib, "main")),
				     fmt(cpu(d, who, lib, "ticks")),
				     fmt(mib(d, who, lib, "vmhwm_kb"), "%.2f"),
				     fmt(mib(d, who, lib, "vmrss_kb"), "%.2f"),
				     fmt(mib(d, who, lib, "rssanon_kb"), "%.2f"),
				     d.row("cpu", who=who, lib=lib)["threads"],
				     fmt(wakeups(d, "cpu", who, lib), "%.1f")])
	out += table(["Program", "Library", "CPU % (scheduler)", "main thread", "CPU % (utime + stime)",
		      "VmHWM MiB", "VmRSS MiB", "RssAnon MiB", "Threads", "Wake-ups/s"], rows)

	if d.tables.get("desktop"):
		out += ["", "Between rings, each program with an X server and a sound server of its own "
			f"(SDL_AUDIODRIVER=pulse), all started together, one window of {r['seconds']} s; "
			"CPU in % of one core, scheduler time:", ""]
		rows = []
		for lib in d.libs:
			for who in d.peers(lib, "desktop"):
				x = d.row("desktop", who=who, lib=lib)
				rows.append([LABELS[who], lib, fmt(desk_cpu(d, who, lib)),
					     fmt(wakeups(d, "desktop", who, lib), "%.1f"),
					     x["thread_switches"].replace(",", ", "),
					     fmt(desk_cpu(d, who, lib, "x_ns")),
					     fmt(desk_cpu(d, who, lib, "server_ns")),
					     x["server_ticks"], held(x), fmt(desk_whole(d, who, lib))])
		out += table(["Program", "Library", "CPU %", "Wake-ups/s",
			      "Threads: context switches", "X server CPU %", "Sound server CPU %",
			      "Sound server ticks", "Streams / sink, start, end", "All three CPU %"],
			     rows)

	if d.tables.get("bursts"):
		out += ["", "Rings over another program's steady stream on a private PipeWire, on classic "
			"SDL, both routes at once: each burst's length, and where it began from its "
			"ring's onset:", ""]
		rows = []
		for lib in d.libs:
			for route, label in (("route", "the clock's route (ALSA's pulse device)"),
					     ("pulse", PULSE_DRIVER)):
				n, found, starts = bursts(d, lib, route)
				if not n:
					continue
				each = ", ".join(f"{f / 44.1:.1f} ms at {s} ms" for f, s in zip(found, starts))
				rows.append([label, lib, str(n), str(len(found)),
					     fmt(per_ring(d, lib, route), "%.2f"), each or "-"])
		out += table(["Route", "Library", "Rings", "With a burst", "Per ring",
			      "Bursts"], rows)

	out += ["", "Instructions in one frame of the idle window, main thread, by library call made "
		"from each program's own code:", ""]
	columns, per_call = [], {}
	for lib in d.libs:
		for who in ("quorin", fair(d, lib, "callgrind")):
			columns.append((lib, who))
			per_call[(lib, who)] = calls_per_frame(d, lib, who)
	names = sorted({n for calls in per_call.values() for n in calls})
	rows = [[n] + [fmt_int(per_call[c].get(n)) for c in columns] for n in names]
	out += table(["Call"] + [f"{LABELS[who]}, {lib}" for lib, who in columns], rows,
		     ["---"] + ["---:"] * len(columns))
	return out


def calls_per_frame(d, lib, who):
	"""The calls the program's own code makes in one frame (a frame in the
	middle of the idle window), each with its inclusive cost, and "(own code)"
	with that code's own."""
	frame = d.profile(f"frame.{lib}.{who}")
	if not frame:
		return {}
	calls, mine = frame.own_calls()
	out = {"(own code)": mine}
	for name, (cost, n) in calls.items():
		if n >= 1:
			out[name] = cost
	return out


def targets_block(d):
	"""One line per target: met or missed on each library, against the bare
	loop drawn the same way as the clock (in software on sdl12-compat)."""

	def verdict(ok):
		return "met" if ok else "missed"

	def per_frame(lib):
		q, p = frame_costs(d, lib, "quorin")[0], frame_costs(d, lib, started(d, lib))[0]
		x = ratio(q, p)
		return f"{verdict(x is not None and x <= 1.1)}, {fmt(x)}"

	def start_up(lib):
		x = ratio(start_cost(d, lib, "quorin"), start_cost(d, lib, started(d, lib)))
		return f"{verdict(x is not None and x <= 1.1)}, {fmt(x)}"

	def note(lib):
		return " (software window)" if fair(d, lib) == "soft" else ""

	def steady(lib):
		q = cpu(d, "quorin", lib)
		x = ratio(q, cpu(d, fair(d, lib), lib))
		text = f"{verdict(x is not None and x <= 1.05)}, {fmt(x, '%.2f')}" + note(lib)
		y = ratio(desk_cpu(d, "quorin", lib), desk_cpu(d, fair(d, lib, "desktop"), lib))
		if y is not None:
			text += f"; {fmt(y, '%.2f')} on a desktop with a sound server"
		w = wakeups(d, "cpu", "quorin", lib)
		text += (f"; {fmt(w, '%.1f')} wake-ups/s against "
			 f"{fmt(wakeups(d, 'cpu', fair(d, lib), lib), '%.1f')}")
		if "before" in d.peers(lib):
			text += (f" (before: {fmt(ratio(cpu(d, 'before', lib), cpu(d, fair(d, lib), lib)), '%.2f')}"
				 f", {fmt(wakeups(d, 'cpu', 'before', lib), '%.1f')} wake-ups/s)")
		return text

	def silent(lib):
		q = d.row("desktop", who="quorin", lib=lib)
		if not q:
			return "-"
		ok = all(q[k] == "0" for k in ("streams_start", "streams_end")) and all(
			q[k] == "SUSPENDED" for k in ("sink_start", "sink_end"))
		text = f"{verdict(ok)}, {held(q)}"
		b = d.row("desktop", who="before", lib=lib)
		return text + (f" (before: {held(b)})" if b else "")

	def server(lib):
		qs, ps = server_ticks(d, "quorin", lib), server_ticks(d, fair(d, lib, "desktop"), lib)
		if qs is None or ps is None:
			return "-"
		text = f"{verdict(abs(qs - ps) <= 2)}, {qs:.1f} against {ps:.1f} without the clock"
		bs = server_ticks(d, "before", lib)
		return text + (f" (before: {bs:.1f})" if bs is not None else "")

	def audio_thread(lib):
		q = d.row("desktop", who="quorin", lib=lib)
		if not q:
			return "-"
		text = f"{verdict(not awake(q))}, {threads_text(q)}"
		b = d.row("desktop", who="before", lib=lib)
		return text + (f" (before: {threads_text(b)})" if b else "")

	def ring(lib):
		q, n = lateness(d, lib, "quorin")
		if not n:
			return "-"
		ok = len(q) == n and max(q) <= 300
		text = f"{verdict(ok)}, latest {fmt(max(q) if q else None, '%.0f')} ms of {n}"
		b, bn = lateness(d, lib, "before")
		return text + (f" (before: {fmt(max(b) if b else None, '%.0f')} ms)" if bn else "")

	def whole(lib):
		p = fair(d, lib, "desktop")
		x = ratio(desk_whole(d, "quorin", lib), desk_whole(d, p, lib))
		if x is None:
			return "-"
		text = f"{fmt(x, '%.2f')} x the bare loop's"
		y = ratio(desk_whole(d, "before", lib), desk_whole(d, p, lib))
		return text + (f" (before: {fmt(y, '%.2f')})" if y is not None else "")

	def memory(lib):
		hwm, anon = mib(d, "quorin", lib, "vmhwm_kb"), mib(d, "quorin", lib, "rssanon_kb")
		ok = hwm is not None and anon is not None and hwm <= 16 and anon <= 3.5
		text = f"{verdict(ok)}, {fmt(hwm, '%.2f')} / {fmt(anon, '%.2f')}"
		if fair(d, lib) == "soft":
			text += (f"; the bare loop drawn the same way alone takes "
				 f"{fmt(mib(d, 'soft', lib, 'vmhwm_kb'), '%.2f')} / "
				 f"{fmt(mib(d, 'soft', lib, 'rssanon_kb'), '%.2f')}")
		return text

	def first_frame(lib):
		def against(who, driver):
			return ratio(start_times(d, lib, "quorin", "paint_ms", driver)[0],
				     start_times(d, lib, who, "paint_ms", driver)[0])

		x, y = against(fair(d, lib), "dummy"), against(fair(d, lib), "pulse")
		ok = x is not None and x <= 1.1 and (y is None or y <= 1.1)
		text = f"{verdict(ok)}, {fmt(x, '%.2f')}" + note(lib)
		if y is not None:
			text += f"; {fmt(y, '%.2f')} with a sound server"
		return text

	def frames(lib):
		v = [d.number("frames", "vmrss_kb", lib=lib, who="quorin", frames=n)
		     for n in ("1000", "10000")]
		if v[0] is not None and v[0] == v[1]:
			return f"met, {fmt_int(v[0])} kB both"
		return f"missed, {fmt_int(v[0])} / {fmt_int(v[1])} kB"

	def click(lib):
		n, found, _ = bursts(d, lib, "route")
		if not n:
			return "-"
		return (f"{verdict(not found)}, {len(found)} of {n}; "
			f"the pulse driver {bursts_text(d, lib, 'pulse')}")

	names = {"classic": "classic SDL", "sdl12-compat": "sdl12-compat"}
	lines = [("instructions per frame ≤ 1.1 x bare loop", per_frame),
		 ("instructions from exec to first frame ≤ 1.1 x bare loop started as the clock starts", start_up),
		 ("steady CPU ≤ 1.05 x bare loop without the mixer", steady),
		 ("peak RSS ≤ 16 MiB, anonymous ≤ 3.5 MiB", memory),
		 ("exec to first frame ≤ 1.1 x bare loop", first_frame),
		 ("RSS after 10,000 frames = after 1,000", frames),
		 ("between rings: no stream, the sink SUSPENDED (streams / state, start, end)", silent),
		 ("between rings: sound server CPU within 2 ticks per 10 s of a server without the clock",
		  server),
		 ("between rings: no audio thread (threads besides the main one, context switches)",
		  audio_thread),
		 ("ring heard ≤ 300 ms after the start of its due second", ring),
		 ("clock + X server + sound server, against the bare loop's", whole),
		 ("on PipeWire, no ring through the clock's route with a burst", click)]
	return table(["Target"] + [names.get(lib, lib) for lib in d.libs],
		     [[text] + [cell(lib) for lib in d.libs] for text, cell in lines])


BLOCKS = {
	"results": results_block,
	"targets": targets_block,
}

BEGIN = re.compile(r"^<!-- bench/report\.py: (\S+) -->$")
END = "<!-- bench/report.py: end -->"


def update(doc, d):
	"""The document with each generated part made again."""
	out, lines, i = [], doc.split("\n"), 0
	while i < len(lines):
		out.append(lines[i])
		m = BEGIN.match(lines[i])
		i += 1
		if m and m.group(1) != "end":
			if m.group(1) not in BLOCKS:
				sys.exit(f"report: unknown part {m.group(1)}")
			while i < len(lines) and lines[i] != END:
				i += 1
			if i == len(lines):
				sys.exit(f"report: no {END} after the part {m.group(1)}")
			# Blank lines around it, so that markdown reads it apart from the markers.
			out += [""] + BLOCKS[m.group(1)](d) + [""]
	return "\n".join(out)


def main(argv):
	here = os.path.dirname(os.path.abspath(__file__))
	if argv[:1] == ["--trim"]:
		trim(sys.stdin, sys.stdout)
		return 0
	mode, doc = None, None
	if argv[:1] in (["--update"], ["--check"]):
		if len(argv) < 2:
			sys.exit(__doc__)
		mode, doc, argv = argv[0], argv[1], argv[2:]
	if len(argv) > 1 or argv[:1] and argv[0].startswith("-"):
		sys.exit(__doc__)
	d = Figures(argv[0] if argv else os.path.join(here, "results"))
	if not mode:
		for i, block in enumerate(BLOCKS.values()):
			print("\n".join(([""] if i else []) + block(d)))
		return 0
	with open(doc, encoding="utf-8") as f:
		old = f.read()
	new = update(old, d)
	if mode == "--update":
		if new != old:
			with open(doc, "w", encoding="utf-8") as f:
				f.write(new)
		return 0
	if new != old:
		sys.stdout.writelines(difflib.unified_diff(
			old.splitlines(True), new.splitlines(True), doc, "bench/report.py"))
		print(f"report: {doc} is not what bench/report.py makes of the figures; "
		      f"python3 bench/report.py --update {doc}", file=sys.stderr)
		return 1
	return 0


if __name__ == "__main__":
	sys.exit(main(sys.argv[1:]))
