// What the browser page (carshufl.html) calls: one RR file at a time, held
// in memory as the three tools hold it, loaded, shuffled, shown, edited and
// saved by their own code. Nothing here touches a file system: the page
// hands over the bytes of the file the user picked and takes back the bytes
// to download.
//
// The calls are plain C functions, so that the page reaches them with
// emscripten's ccall. Bytes go in through a room the page fills
// (rrweb_input) and come out as the result of the call that made them
// (rrweb_result, rrweb_result_size), valid until the next call that makes a
// result. A text result is UTF-8. Each call returns 0 when it did what it
// was asked and 1 when it did not; the result then holds the lines the
// command line would print on standard output (for example "Error reading
// file NAME\nCannot open input file NAME\n" for a file that ends too
// soon). A failure caused by the system (memory that ran out) is also told
// on standard error as carshufl tells it.
//
// Names: the name given to rrweb_load is the one the messages show; the
// page passes the picked file's name upper-cased as carshufl upper-cases it
// (rrweb_run_name).
//
// Record paths are jq paths of rrdump --json's document: .firstFigures[I],
// .pieces[I], .globals, .secondFigures[I], .trains[T] (with its cars) and
// .trains[T].cars[C].
#pragma once

#include <cstddef>

// Each call is exported from the WebAssembly module under its own name, with
// a leading underscore (Module._rrweb_load).
#if defined(__EMSCRIPTEN__)
#define RRWEB_EXPORT __attribute__((used))
#else
#define RRWEB_EXPORT
#endif

extern "C" {

// Room for size bytes, which the next rrweb_load, rrweb_apply or
// rrweb_pack takes as its input; none when there is no memory for them.
RRWEB_EXPORT unsigned char* rrweb_input(std::size_t size);

// The result of the last call that made one: bytes, or text without a
// terminating zero.
RRWEB_EXPORT const unsigned char* rrweb_result();
RRWEB_EXPORT std::size_t rrweb_result_size();

// The name under which carshufl opens, shows and saves the file typed as
// typed: the file name upper-cased (the result).
RRWEB_EXPORT int rrweb_run_name(const char* typed);

// The seed of a run given none: the low 16 bits of the clock in seconds.
RRWEB_EXPORT unsigned rrweb_clock_seed();

// Loads the input as the RR file called name, as carshufl loads it. 0 when
// it loaded (the result is empty); 1 with the load's messages and "Cannot
// open input file NAME" when it did not: no file is loaded then.
RRWEB_EXPORT int rrweb_load(const char* name);

// Whether a file is loaded.
RRWEB_EXPORT int rrweb_loaded();

// Shuffles the loaded file's cars as carshufl --seed SEED does, seed the
// decimal text typed. 0 with the result the lines carshufl -v prints
// ("Randomizing NAME", "No trains available" if so, "seed N", then one line
// per exchange, "swap train=T index=C NAME with train=T index=C NAME", each
// car's name just before the exchange, quoted as rrdump's text quotes a
// text); 1 when no file is loaded
// or seed is not a decimal number from 0 to 65535 (the result is carshufl's
// line for that mistake).
RRWEB_EXPORT int rrweb_shuffle(const char* seed);

// The loaded file's bytes as carshufl saves them (the result).
RRWEB_EXPORT int rrweb_save();

// The loaded file as rrdump --json, --html or its text view prints it (the
// result), under the name it was loaded with; 1 when no file is loaded, or
// with "carshufl: NAME: " and the system's text for memory that ran out.
// rrweb_record and rrweb_apply, which make the JSON document, fail alike.
RRWEB_EXPORT int rrweb_dump_json();
RRWEB_EXPORT int rrweb_dump_html();
RRWEB_EXPORT int rrweb_dump_text();

// The record at path as rrdump --json writes it, in one line or several as
// the JSON view writes it (the result); 1 with a line saying so when the
// file has no such record or path is none of the above.
RRWEB_EXPORT int rrweb_record(const char* path);

// Replaces the record at path by the JSON text of the input and loads the
// result, as `rrdump --json | jq | rrpack` does: the whole document is
// checked by rrpack's reader, and the file it describes is loaded as any
// file is. 0 when the record changed (the result is empty); 1 with one line
// per fault, "PLACE: what is wrong" with PLACE its jq path, and after more
// than one the count of faults, or with the load's messages: the loaded
// file is then as it was.
RRWEB_EXPORT int rrweb_apply(const char* path);

// The same for a whole document of rrdump --json in the input, called name:
// its file becomes the loaded one.
RRWEB_EXPORT int rrweb_pack(const char* name);

}  // extern "C"
