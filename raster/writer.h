// The base of the line writers: the begin/process/end protocol with its checks, so that each
// writer only opens its file, takes a line and completes the file.
#pragma once

#include "object.h"
#include "stream.h"

#include <vector>

namespace rst
{

class LineWriter : public Object
{
  public:
    explicit LineWriter(RstStream* stream) : stream_(stream) {}

    int32_t begin(void* parameters) override;
    int32_t process(void* buffer, int32_t count) override;
    int32_t finish() override;

  protected:
    // Checks the parameter block and starts the file; format() is set before it is called.
    virtual int32_t open(const RstWriteParams& params) = 0;
    virtual int32_t writeLine(const uint8_t* line) = 0;
    // Completes the file after the last line; `complete` is false when lines are missing.
    virtual int32_t close(bool complete) = 0;

    const LineFormat& format() const { return format_; }
    RstStream* stream() const { return stream_; }
    int32_t linesWritten() const { return lines_; }
    // RST_E_IO when the stream failed, else `otherwise`.
    int32_t streamStatus(int32_t otherwise) const { return stream_->failed() ? RST_E_IO : otherwise; }

  private:
    RstStream* stream_;
    LineFormat format_{};
    bool begun_ = false;
    int32_t lines_ = 0;
};

// JPEG quality of the system's quality level (see write_jpeg.cpp).
int32_t jpegQualityOf(int32_t level);

} // namespace rst
