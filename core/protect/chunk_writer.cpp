/*
 * Runs a fixed pool of chunk buffers between the caller and a writer thread that starts at the
 * first queued chunk, so a file's chunks go out in order while the caller fills the next buffer. A
 * buffer moves from m_free to acquire, then to submit, which queues it or writes it at once, or to
 * release, and returns to m_free when done. One mutex guards the free list, the job queue, the
 * in-flight count, the target file and the first error, and one condition variable wakes both
 * sides. Each file takes the calls begin, acquire with submit or release, then finish.
 */
#include "core/protect/chunk_writer.h"

#include <cassert>

namespace quillet {

ChunkWriter::ChunkWriter() {
    for (std::size_t i = 0; i < kBufferCount; ++i) {
        m_buffers.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunkBytes));
        m_free.push_back(i);
    }
}

ChunkWriter::~ChunkWriter() {
    // The thread exists only once a chunk was queued; a run whose chunks were all written inline
    // has none to stop.
    if (m_writer.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            // Set under the lock so the writer cannot miss it between its check and its wait; the
            // loop drains queued jobs before returning, so join waits for them.
            m_stopping = true;
        }
        m_changed.notify_all();
        m_writer.join();
    }
}

void ChunkWriter::begin(platform::File& file) {
    std::lock_guard lock(m_mutex);
    // The writer reads m_file per job, so jobs left queued here would be written into this new
    // file.
    assert(m_inFlight == 0);
    m_file = &file;
    // Cleared so a failure of the previous file does not skip this file's writes.
    m_error.reset();
}

std::span<std::uint8_t> ChunkWriter::acquire() {
    std::unique_lock lock(m_mutex);
    // With all four buffers taken, this blocks until the writer or release returns one.
    m_changed.wait(lock, [this] { return !m_free.empty(); });
    const std::size_t index = m_free.front();
    m_free.pop_front();
    return {m_buffers[index].get(), kChunkBytes};
}

std::size_t ChunkWriter::indexOf(std::span<std::uint8_t> buffer) const {
    for (std::size_t i = 0; i < m_buffers.size(); ++i) {
        if (m_buffers[i].get() == buffer.data()) {
            return i;
        }
    }
    assert(false && "not a buffer of this writer");
    return 0;
}

void ChunkWriter::release(std::span<std::uint8_t> buffer) {
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(indexOf(buffer));
    }
    m_changed.notify_all();
}

void ChunkWriter::recordError(Status status) {
    // Only the first failure is kept; every caller already holds m_mutex.
    if (!status.ok() && !m_error) {
        m_error = status.error();
    }
}

void ChunkWriter::submit(std::span<std::uint8_t> buffer, std::size_t count, Chunk kind) {
    const std::size_t index = indexOf(buffer);
    std::unique_lock lock(m_mutex);
    // Taken only with nothing queued, so a last chunk cannot overtake earlier ones: a 300 KB file
    // submits one Last chunk and is written right here.
    if (kind == Chunk::Last && m_inFlight == 0) {
        const bool skip = m_error.has_value();
        lock.unlock();
        // Written unlocked so acquire and release elsewhere are not held up; after an error,
        // chunks are dropped but their buffers still return.
        const Status written = skip ? Status{} : m_file->WriteAll(buffer.first(count));
        lock.lock();
        recordError(written);
        m_free.push_back(index);
        lock.unlock();
        m_changed.notify_all();
        return;
    }
    if (!m_writer.joinable()) {
        m_writer = std::thread([this] { writerLoop(); });
    }
    m_jobs.push_back({index, count});
    ++m_inFlight;
    lock.unlock();
    m_changed.notify_all();
}

void ChunkWriter::writerLoop() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
        if (m_jobs.empty()) {
            return;  // stopping, and nothing left to write
        }
        const Job job = m_jobs.front();
        m_jobs.pop_front();
        const bool skip = m_error.has_value();
        platform::File* file = m_file;
        lock.unlock();
        const Status written = skip ? Status{} : file->WriteAll({m_buffers[job.buffer].get(), job.count});
        lock.lock();
        recordError(written);
        m_free.push_back(job.buffer);
        --m_inFlight;
        m_changed.notify_all();
    }
}

Status ChunkWriter::finish() {
    std::unique_lock lock(m_mutex);
    // m_file is cleared only after this wait, because each pending job reads it when written.
    m_changed.wait(lock, [this] { return m_inFlight == 0; });
    m_file = nullptr;
    if (m_error) {
        return *m_error;
    }
    return {};
}

bool ChunkWriter::failed() {
    std::lock_guard lock(m_mutex);
    return m_error.has_value();
}

}  // namespace quillet
