#pragma once

#include <stdexcept>
#include <string>

// A failed OPC call; its text is what the operator reads (Portuguese, UTF-8).
class OpcError : public std::runtime_error {
public:
    explicit OpcError(const std::string& text) : std::runtime_error(text) {}
};
