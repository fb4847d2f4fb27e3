#pragma once
// CONTRACT HEADER (to be completed by its author).

namespace crform {

class ToneOutput {
 public:
  virtual ~ToneOutput() = default;
};

}  // namespace crform
