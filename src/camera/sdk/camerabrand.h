#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The camera makers the program drives. Canon is assumed wherever a brand must be.
enum class CameraBrand : std::int32_t {
    Canon = 1,
    Sony = 2,
    Nikon = 3,
    Fuji = 4,
};

// "Canon", "Sony", "Nikon", "Fuji": what ICameraSDK::brandName returns.
std::string cameraBrandName(CameraBrand brand);

// The brand with exactly that name text, or nothing.
std::optional<CameraBrand> cameraBrandFromName(const std::string &name);
