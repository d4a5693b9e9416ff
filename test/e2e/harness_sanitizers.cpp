// End-to-end harness: the sanitizers' options for the program, and their
// reports judged, the leaks the program makes on purpose excepted.
#include "harness_internal.h"

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {

void session::add_sanitizer_options(std::map<std::string, std::string> &env) const
{
	// Sanitizer reports go to files of the case, which the test reads; the
	// system libraries' own findings are suppressed by the committed lists.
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
	// they are; the harness judges the report.
	std::string lsan = "exitcode=0:print_suppressions=0";
	if (fs::exists(supp + "/lsan.supp"))
		lsan += ":suppressions=" + supp + "/lsan.supp";
	env["LSAN_OPTIONS"] = lsan;
	// UBSan, combined with ASan in one build, writes to stderr whatever its
	// log_path says; the harness reads the program's stderr for it.
	std::string ubsan = "halt_on_error=1:print_stacktrace=1:exitcode=87";
	if (fs::exists(supp + "/ubsan.supp"))
		ubsan += ":suppressions=" + supp + "/ubsan.supp";
	env["UBSAN_OPTIONS"] = ubsan;
}

namespace {

// The function names of test/sanitizers/intended_leaks.txt, one a line.
std::vector<std::string> intended_leaks()
{
	std::vector<std::string> names;
	std::ifstream in(QUORIN_E2E_SUPPRESSIONS "/intended_leaks.txt");
	for (std::string line; std::getline(in, line);)
		if (!line.empty() && line[0] != '#')
			names.push_back(line);
	return names;
}

// The function of a stack frame in the program's own source, without its
// namespaces and parameters; empty for a line that is no such frame. A frame
// inlined into its caller is a line of its own, as in
//   ASan:     #5 0x55d1c2 in set_window_icon /.../src/main.cpp:72
//   memcheck: by 0x10B2F4: (anonymous namespace)::set_window_icon(char const*)
//   (/.../src/main.cpp:72)
std::string program_function(const std::string &line)
{
	const size_t at = line.find(QUORIN_E2E_SOURCES "/");
	const size_t pc = line.find("0x");
	if (at == std::string::npos || pc == std::string::npos || pc > at)
		return "";
	size_t begin = line.find_first_not_of("0123456789abcdefABCDEF", pc + 2);
	if (line.compare(begin, 2, ": ") == 0)
		begin += 2;
	else if (line.compare(begin, 4, " in ") == 0)
		begin += 4;
	else
		return "";
	const size_t last = line.find_last_not_of(" (", at - 1);
	if (last == std::string::npos || last < begin)
		return "";
	std::string name = line.substr(begin, last + 1 - begin);
	if (name.back() == ')') {
		int depth = 0;
		for (size_t i = name.size(); i-- > 0;) {
			depth += name[i] == ')' ? 1 : name[i] == '(' ? -1 : 0;
			if (depth == 0) {
				name.erase(i);
				break;
			}
		}
	}
	const size_t scope = name.rfind("::");
	return scope == std::string::npos ? name : name.substr(scope + 2);
}

} // namespace

bool intended_leak(const std::string &block, const std::vector<std::string> &names)
{
	std::istringstream in(block);
	for (std::string line; std::getline(in, line);) {
		const std::string f = program_function(line);
		if (!f.empty() && std::find(names.begin(), names.end(), f) != names.end())
			return true;
	}
	return false;
}

bool intended_leak(const std::string &block)
{
	return intended_leak(block, intended_leaks());
}

namespace {

// A LeakSanitizer report holding nothing but intended leaks.
bool only_intended_leaks(const std::string &report)
{
	if (report.find("ERROR: LeakSanitizer: detected memory leaks") == std::string::npos ||
	    report.find("ERROR: AddressSanitizer") != std::string::npos ||
	    report.find("runtime error") != std::string::npos)
		return false;
	std::vector<std::string> names = intended_leaks();
	size_t blocks = 0;
	for (size_t at = report.find(" leak of "); at != std::string::npos;) {
		size_t next = report.find(" leak of ", at + 1);
		size_t end = std::min(next, report.find("SUMMARY:", at));
		if (!intended_leak(report.substr(at, end - at), names))
			return false;
		blocks++;
		at = next;
	}
	return blocks > 0;
}

} // namespace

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
		if (report.empty() || only_intended_leaks(report))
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
