// rrdump's compare of two RR files, OLD and NEW: which cars of NEW hold
// another identity than the car at the same place in OLD, and whether NEW
// can be OLD after carshufl's exchanges.
//
// NEW is OLD shuffled when everything but the cars' identities (the fields
// of kCarFields with the identity role) is as OLD holds it, as a save writes
// it: the header's carried bytes, every figure, piece, the globals block,
// every train's car count and stored fields, every car's kept fields and the
// trailer; and when the cars whose identity differs are of kinds that take
// part (isEligibleKind, before and after) and hold, together, exactly the
// identities they held in OLD. What every save writes anew is not compared:
// the version and the directory's offsets.
//
// The two files are loaded one after the other by the same loader, as any
// dump loads a file; the process-wide lists hold one file at a time. OLD is
// walked first into a digest: every car's stored fields and name (about
// what OLD's train section takes), each train's car count and fields, and a
// 64-bit hash of the saved form of each figure and piece. Then NEW is loaded
// and walked against the digest; what changed keeps both identities of each
// changed car only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dump/output.h"
#include "platform/input_file.h"
#include "rrfile/code_pages.h"
#include "rrfile/trains.h"

// A car of NEW whose identity differs from the car at its place in OLD: the
// car as OLD and as NEW hold it, and both names. The records' names are
// none: the names are the strings beside them.
struct CarChange {
  CarPosition at;
  Car before;
  Car after;
  std::string beforeName;
  std::string afterName;
};

// What a compare found: the changed cars in file order, and what differs
// beyond them (at most kShownDifferences lines, and how many there were).
struct Comparison {
  std::vector<CarChange> changes;
  std::vector<std::string> differences;
  std::size_t differenceCount = 0;
  static constexpr std::size_t kShownDifferences = 20;
};

// The digest of a loaded file (see above).
class FileDigest;

// Walks the loaded file into a digest; roomHint is about what the cars take
// (the size of the train section will do), so that the digest grows but once.
std::unique_ptr<FileDigest> digestLoadedFile(std::size_t roomHint);
// Walks the loaded file against the digest of the file loaded before, which
// the differences name oldName.
Comparison compareLoadedFile(const FileDigest& old, const std::string& oldName);

// The text form: one line per changed car, in file order: its jq path, then
// each identity field that changed with its value in OLD and in NEW, as the
// text view shows them (names in charset), for example
//   .trains[0].cars[2]: kind 4 -> 3, idByte1 3 -> 2, name "Tank car" -> "Boxcar 1021"
void writeChanges(Output& out, const Comparison& comparison, Charset charset);

// Loads the named file for reading as rrdump loads any file, telling why on
// standard error where it cannot; the file stays open in input.
using LoadFile = bool (*)(const std::string& name, platform::InputFile& input);

// The whole compare of rrdump --compare: loads OLD, then NEW, and writes the
// text form into out, or, with asPage, NEW's page (dump/html_view.h) with
// the changed cars marked, its texts in charset either way. The lines on
// standard error show values in escapes. Exit status 0; 1 when a file does not load, or
// when NEW is not OLD shuffled: then each difference is a line
// "PROGRAM: NEW: not a shuffle of OLD: WHAT" on standard error, the last
// one saying how many were found when there were more than one, and out
// gets nothing.
int runCompare(const char* program, const std::string& oldName, const std::string& newName, bool asPage,
               Charset charset, Output& out, LoadFile load);
