// The properties the fuzz targets check, as plain functions, so that the
// seed corpus and every input once found to break them also run as ordinary
// tests. Each returns an empty string when the property holds, otherwise
// what broke.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace fixture {

// Loads bytes; when the load succeeds, saves, loads the saved image and saves
// again: the two saved images must be equal. Afterwards every list is freed
// and the registry must hold no array.
std::string checkLoadSaveFixedPoint(std::span<const std::byte> bytes);

// The first kDrawBytes bytes script the draws, the rest is an RR image. When
// it loads, shuffles it: every train keeps its car count, every car its kept
// fields, every car of kind 0, 1 or 2 all of its fields, and the identities
// of the eligible cars end up a permutation of the loaded ones.
inline constexpr std::size_t kDrawBytes = 16;
std::string checkShuffleIsAPermutation(std::span<const std::byte> bytes);

// The first kDrawBytes bytes script the draws, the rest is an RR image,
// loaded, shuffled and saved twice: with the cars decoded into records and
// left in the loaded bytes. What each prints, whether it loads, where it
// finds the image damaged, the exchanges made and every saved byte must be
// the same.
std::string checkCarStoragesAgree(std::span<const std::byte> bytes);

// Seed inputs for the two targets, made by the fixture writer.
std::vector<std::vector<std::byte>> loadSaveSeeds();
std::vector<std::vector<std::byte>> shuffleSeeds();

}  // namespace fixture
