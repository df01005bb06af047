#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/platform/platform.h"

namespace quillet {

// Writes a file's chunks on a thread of its own while the run reads and transforms the next ones,
// so that reading, the kernels and writing overlap instead of following one another. The buffers
// are allocated once per run; a file's chunks are written in the order they are submitted.
class ChunkWriter {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;  // even, as the cipher needs
    static constexpr std::size_t kBufferCount = 4;

    ChunkWriter();
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Starts a file; every chunk until finish() goes to it.
    void begin(platform::File& file);
    // A free buffer of kChunkBytes to fill; waits while every buffer is being written.
    std::span<std::uint8_t> acquire();
    enum class Chunk { More, Last };
    // Queues count bytes of a buffer from acquire(). The last chunk of a small file is written at
    // once on the caller's thread, which saves a hand-over per file when a run has many small files.
    void submit(std::span<std::uint8_t> buffer, std::size_t count, Chunk kind);
    // Returns an acquired buffer without writing it.
    void release(std::span<std::uint8_t> buffer);
    // Waits until every queued chunk of the file is written; the first write error, if any.
    Status finish();
    // True once a write of the current file failed: reading on would be wasted work.
    [[nodiscard]] bool failed();

private:
    struct Job {
        std::size_t buffer;
        std::size_t count;
    };
    void writerLoop();
    std::size_t indexOf(std::span<std::uint8_t> buffer) const;
    void recordError(Status status);

    std::vector<std::unique_ptr<std::uint8_t[]>> m_buffers;
    std::mutex m_mutex;
    // A plain condition variable and a flag, not a wait on a stop token: ending such a wait races
    // the stop request's callback, and on Windows (libstdc++ 12 without futexes) that race can leave
    // the writer and its owner waiting for each other for good.
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::deque<std::size_t> m_free;
    std::deque<Job> m_jobs;
    std::size_t m_inFlight = 0;  // queued or being written
    platform::File* m_file = nullptr;
    std::optional<SysError> m_error;
    std::thread m_writer;
};

}  // namespace quillet
