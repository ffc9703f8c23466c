#pragma once

#include <utility>
#include <variant>

// A value or the typed failure that took its place. Readers and writers of the
// archive return one of these instead of throwing, so a caller on any thread
// sees every outcome in the type.
template <typename T, typename E>
class MNExpected
{
public:
    MNExpected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    MNExpected(E failure) : m_state(std::in_place_index<1>, failure) {}

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    // Only meaningful when there is no value.
    E failure() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};
