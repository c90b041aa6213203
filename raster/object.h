// Objects of the raster library: the C shell that callers see (status and three entry points) over
// a C++ object, line formats, and the base classes of line sources (readers and stages) and sinks.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include <rasterio.h>

namespace rst
{

// What a line source delivers: `height` is kUnknownHeight when the source does not know it.
struct LineFormat {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t colourSpace = 0;
    size_t lineBytes() const { return (static_cast<size_t>(bits) * static_cast<size_t>(width) + 7) / 8; }
};
constexpr int32_t kUnknownHeight = 0x7FFFFFFF;

class Object
{
  public:
    Object();
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    RstObject* api() { return &shell_.api; }
    static Object* from(RstObject* object);
    int32_t status() const { return shell_.api.status; }
    // Records a failure status (kept: the first failure wins) and returns it.
    int32_t fail(int32_t status);

    virtual int32_t begin(void* parameters) = 0;
    virtual int32_t process(void* buffer, int32_t count) = 0;
    // The work of end before the object is released (a writer completes its file here).
    virtual int32_t finish() { return RST_OK; }

  private:
    struct Shell {
        RstObject api;
        Object* self;
    } shell_;
};

struct ObjectDelete {
    void operator()(Object* object) const { delete object; }
};
using ObjectPtr = std::unique_ptr<Object, ObjectDelete>;

// Something that delivers lines: a reader or a conversion stage.  begin fills an RstReadParams
// (on the first call; the source is started once), process delivers one line.
class LineSource : public Object
{
  public:
    int32_t begin(void* parameters) override;
    int32_t process(void* buffer, int32_t count) override;
    // Starts the source (once) and gives its format; a failure status otherwise.
    int32_t start(LineFormat& format);
    // Delivers the next line into `line` (format.lineBytes() octets): RST_OK, RST_END_OF_DATA or
    // a failure.
    int32_t next(uint8_t* line);
    // Whether the line the last next() delivered is the one before it again, so that a stage
    // after this one may repeat its own last result instead of working it out again.
    virtual bool repeatsLastLine() const { return false; }

  protected:
    virtual int32_t open(LineFormat& format) = 0;
    virtual int32_t readLine(uint8_t* line) = 0;
    const LineFormat& format() const { return format_; }

  private:
    bool started_ = false;
    LineFormat format_{};
};

// A conversion stage: owns the stage before it.
class Stage : public LineSource
{
  public:
    explicit Stage(RstObject* source)
        : source_(source ? Object::from(source) : nullptr), lines_(dynamic_cast<LineSource*>(source_.get()))
    {
    }

  protected:
    // The source as a line source, or null when it is not one.
    LineSource* source() const { return lines_; }
    int32_t openSource(LineFormat& format);
    int32_t readSource(uint8_t* line) { return lines_->next(line); }

  private:
    ObjectPtr source_;
    LineSource* lines_; // source_ as a line source, looked up once: every line goes through it
};

// Sets the platform last error to out-of-memory.
void setMemoryError();

// Creates an object; null when out of memory (last error set).
template <typename T, typename... Args> RstObject* make(Args&&... args)
{
    try {
        return (new T(std::forward<Args>(args)...))->api();
    } catch (const std::bad_alloc&) {
        setMemoryError();
        return nullptr;
    }
}

// Whether width and height are within the library's limits.
inline bool sideOk(int64_t side)
{
    return side > 0 && side <= RST_MAX_SIDE;
}

} // namespace rst
