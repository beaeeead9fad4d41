#pragma once
// A map from the game's 32-bit texture keys to one value each, free of
// Windows headers. The game looks a key up for every texture it loads, and a
// mission can show tens of thousands of them: a node-based hash map then
// costs two dependent cache misses per lookup (bucket, node). Here the keys
// and values lie in one open-addressing table (linear probing, at most half
// full), so a lookup touches one slot, rarely two. Nothing throws: without
// memory to grow, an entry is not made.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

template <typename Value>
class KeyMap {
    struct Slot {
        std::uint32_t key;
        bool used;
        Value value;
    };

public:
    KeyMap() = default;
    ~KeyMap() { delete[] slots_; }
    KeyMap(const KeyMap&) = delete;
    KeyMap& operator=(const KeyMap&) = delete;

    // The value entered for key, or null when there is none.
    const Value* find(std::uint32_t key) const noexcept
    {
        if (!slots_)
            return nullptr;
        for (std::uint32_t i = indexOf(key);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (!slot.used)
                return nullptr;
            if (slot.key == key)
                return &slot.value;
        }
    }

    // Enters key with value unless key is there already: the first entry wins.
    // False when it was there, or when no memory could be had for it.
    bool emplace(std::uint32_t key, Value value) noexcept
    {
        if (find(key))
            return false;
        if ((size_ + 1) * 2 > capacity() && !grow() && size_ + 1 >= capacity())
            return false;  // no memory to grow, and no free slot to spare
        place(slots_, mask_, shift_, key, value);
        ++size_;
        return true;
    }

    std::size_t count(std::uint32_t key) const noexcept { return find(key) ? 1 : 0; }
    Value at(std::uint32_t key) const
    {
        if (const Value* value = find(key))
            return *value;
        throw std::out_of_range("no such key");
    }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // Forgets every entry and gives the table's memory back.
    void clear() noexcept
    {
        delete[] slots_;
        slots_ = nullptr;
        mask_ = 0;
        shift_ = 32;
        size_ = 0;
    }

    // The entries in no particular order, each as a (key, value) pair.
    class const_iterator {
    public:
        const_iterator(const Slot* at, const Slot* end) : at_(at), end_(end) { skipFree(); }
        std::pair<std::uint32_t, Value> operator*() const { return {at_->key, at_->value}; }
        const_iterator& operator++()
        {
            ++at_;
            skipFree();
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

    private:
        void skipFree()
        {
            while (at_ != end_ && !at_->used)
                ++at_;
        }
        const Slot* at_;
        const Slot* end_;
    };
    const_iterator begin() const { return {slots_, slots_ + capacity()}; }
    const_iterator end() const { return {slots_ + capacity(), slots_ + capacity()}; }

private:
    std::size_t capacity() const noexcept { return slots_ ? std::size_t(mask_) + 1 : 0; }

    // Fibonacci hashing: the key's product's top bits, so keys that differ
    // only in high bits (aligned heap addresses) spread over the table too.
    std::uint32_t indexOf(std::uint32_t key) const noexcept
    {
        return shift_ >= 32 ? 0 : std::uint32_t(key * 2654435769u) >> shift_;
    }

    static void place(Slot* slots, std::uint32_t mask, std::uint32_t shift, std::uint32_t key, Value value)
    {
        std::uint32_t i = shift >= 32 ? 0 : std::uint32_t(key * 2654435769u) >> shift;
        while (slots[i].used)
            i = (i + 1) & mask;
        slots[i] = Slot{key, true, value};
    }

    bool grow() noexcept
    {
        const std::size_t newCapacity = slots_ ? capacity() * 2 : 16;
        if (newCapacity > (std::size_t(1) << 30))
            return false;
        Slot* grown = new (std::nothrow) Slot[newCapacity]{};
        if (!grown)
            return false;
        std::uint32_t bits = 0;
        while ((std::size_t(1) << bits) < newCapacity)
            ++bits;
        const std::uint32_t newMask = std::uint32_t(newCapacity - 1), newShift = 32 - bits;
        for (std::size_t i = 0; i < capacity(); ++i)
            if (slots_[i].used)
                place(grown, newMask, newShift, slots_[i].key, slots_[i].value);
        delete[] slots_;
        slots_ = grown;
        mask_ = newMask;
        shift_ = newShift;
        return true;
    }

    Slot* slots_ = nullptr;
    std::uint32_t mask_ = 0;
    std::uint32_t shift_ = 32;
    std::size_t size_ = 0;
};
