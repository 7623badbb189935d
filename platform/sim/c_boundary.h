// The edge between the C functions and the C++ inside: nothing thrown inside (a failed
// allocation, say) may cross it.
#ifndef TSH_PLATFORM_SIM_C_BOUNDARY_H
#define TSH_PLATFORM_SIM_C_BOUNDARY_H

namespace qubsim {

// Runs body and returns its result, or failure when it throws.
template <typename Body>
int guarded(int failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace qubsim

#endif
