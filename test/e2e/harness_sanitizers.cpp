// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// End-to-end harness: the sanitizers' options for the program, and their
// reports turned into failures of the case.
#include "harness_internal.h"

#include <dirent.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace e2e {

void session::add_sanitizer_options(std::map<std::string, std::string> &env) const
{
	// Sanitizer reports go to files of the case, which the test reads; what
	// the system libraries and the program leave on purpose is suppressed by
	// the committed lists, so any report at all is a fault.
	const std::string supp = QUORIN_E2E_SUPPRESSIONS;
	// The slow unwinder follows a leak's stack through the system libraries,
	// which have no frame pointers, to the program's own functions.
	const bool leaks = leak_check_;
	std::string asan = "log_path=" + scratch("asan") + ":exitcode=86:verify_asan_link_order=0";
	asan += leaks ? ":detect_leaks=1:fast_unwind_on_malloc=0" : ":detect_leaks=0";
	if (fs::exists(supp + "/asan.supp"))
		asan += ":suppressions=" + supp + "/asan.supp";
	env["ASAN_OPTIONS"] = asan;
	// A leak report leaves the exit status and the stdout of the program as
	// they are, so that a case still checks them; the report fails the case.
	env["LSAN_OPTIONS"] = "exitcode=0:print_suppressions=0:suppressions=" + supp + "/lsan.supp";
	// UBSan, combined with ASan in one build, writes to stderr whatever its
	// log_path says; the harness reads the program's stderr for it.
	std::string ubsan = "halt_on_error=1:print_stacktrace=1:exitcode=87";
	if (fs::exists(supp + "/ubsan.supp"))
		ubsan += ":suppressions=" + supp + "/ubsan.supp";
	env["UBSAN_OPTIONS"] = ubsan;
}

void session::check_sanitizer_logs()
{
	if (scratch_.empty())
		return;
	DIR *dir = opendir(scratch_.c_str());
	if (!dir)
		return;
	while (dirent *e = readdir(dir)) {
		std::string name = e->d_name;
		if (name.rfind("asan.", 0) != 0)
			continue;
		std::string report = read_file(scratch(name));
		if (report.empty())
			continue;
		if (report.size() > 12000)
			report = report.substr(0, 12000) + "\n...";
		ADD_FAILURE() << "sanitizer report " << name << ":\n" << report;
	}
	closedir(dir);
	std::string err = read_file(scratch("stderr"));
	size_t at = err.find("runtime error:");
	if (at != std::string::npos)
		ADD_FAILURE() << "undefined behaviour:\n"
			      << err.substr(err.rfind('\n', at) == std::string::npos
						    ? 0
						    : err.rfind('\n', at) + 1,
					    4000);
}

} // namespace e2e
