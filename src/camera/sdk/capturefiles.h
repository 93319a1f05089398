#pragma once

#include <string>

// A new picture never takes the place of a file already in its folder: a camera's file counter
// starts again after a new card, a reset or with a second body, and an earlier guest's photo may
// carry the name the camera gives now. Both functions give the new file the first free name of
// "<stem><ext>", "<stem>_1<ext>", "<stem>_2<ext>"... Plain C++, for every camera layer.
namespace CameraApp {

// Creates an empty file for a new picture named `name` in `folder` (the name reduced to its last
// path part), or in the first free variant of it, in one step that no other writer can race;
// returns its path. An empty folder is the working folder. Empty when no file could be created
// (a missing or read-only folder).
std::string claimNewFile(const std::string &folder, const std::string &name);

// Moves the file `from` into `folder` under its own name, or the first free variant of it, and
// returns its new path; never replaces a file. Empty when it could not be moved (it then stays).
std::string moveToNewFile(const std::string &from, const std::string &folder);

// The hidden folder beside a save folder's photos that a camera SDK writing files by itself is
// given: each file it writes is moved out with moveToNewFile, so the SDK never writes over a
// photo kept in the save folder.
std::string incomingFolder(const std::string &saveFolder);

} // namespace CameraApp
