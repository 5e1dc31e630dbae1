// The one error type the toolkit raises.
#pragma once

#include <stdexcept>

namespace sx {

class ESxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* TypeName() const noexcept { return "ESxError"; }
};

}  // namespace sx
