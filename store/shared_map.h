#pragma once

#include <initializer_list>
#include <memory>
#include <utility>

// A map whose copies share one body until one of them is changed
// (copy-on-write): copying it costs a reference count, not the map. It offers
// the map's own interface; every non-const member makes the body its own
// first (copying it when another copy shares it), every const member reads
// the shared body. Iterators and references taken from a non-const member
// belong to this copy's body; like Qt's containers, they must not be kept
// across a copy of the map that is changed later through them.
//
// Not thread-safe beyond what std::shared_ptr gives: copies shared between
// threads must all be read only.
namespace store {

template <class Map> class SharedMap {
public:
    using key_type = typename Map::key_type;
    using mapped_type = typename Map::mapped_type;
    using value_type = typename Map::value_type;
    using size_type = typename Map::size_type;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    SharedMap() = default;
    SharedMap(std::initializer_list<value_type> values)
        : m_body(std::make_shared<Map>(values))
    {
    }
    explicit SharedMap(Map map)
        : m_body(std::make_shared<Map>(std::move(map)))
    {
    }

    // The body, for reading.
    const Map &map() const { return m_body ? *m_body : emptyBody(); }

    // Whether two copies still share one body (nothing changed in either
    // since one was copied from the other).
    bool sharesBodyWith(const SharedMap &other) const { return m_body && m_body == other.m_body; }

    // ---- Reading ----
    const_iterator begin() const { return map().begin(); }
    const_iterator end() const { return map().end(); }
    const_iterator cbegin() const { return map().cbegin(); }
    const_iterator cend() const { return map().cend(); }
    bool empty() const { return map().empty(); }
    size_type size() const { return map().size(); }
    const_iterator find(const key_type &key) const { return map().find(key); }
    size_type count(const key_type &key) const { return map().count(key); }
    bool contains(const key_type &key) const { return map().find(key) != map().end(); }
    const mapped_type &at(const key_type &key) const { return map().at(key); }
    const_iterator nth(size_type n) const { return map().nth(n); }
    const value_type &front() const { return map().front(); }
    const value_type &back() const { return map().back(); }

    friend bool operator==(const SharedMap &a, const SharedMap &b)
    {
        return a.m_body == b.m_body || a.map() == b.map();
    }

    // ---- Changing (the body becomes this copy's own first) ----
    Map &edit()
    {
        if (!m_body)
            m_body = std::make_shared<Map>();
        else if (m_body.use_count() > 1)
            m_body = std::make_shared<Map>(*m_body);
        return *m_body;
    }

    iterator begin() { return edit().begin(); }
    iterator end() { return edit().end(); }
    iterator find(const key_type &key) { return edit().find(key); }
    mapped_type &at(const key_type &key) { return edit().at(key); }
    iterator nth(size_type n) { return edit().nth(n); }
    mapped_type &operator[](const key_type &key) { return edit()[key]; }
    mapped_type &operator[](key_type &&key) { return edit()[std::move(key)]; }
    std::pair<iterator, bool> insert(const value_type &value) { return edit().insert(value); }
    std::pair<iterator, bool> insert(value_type &&value) { return edit().insert(std::move(value)); }
    template <class K, class... Args> std::pair<iterator, bool> try_emplace(K &&key, Args &&...args)
    {
        return edit().try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
    }
    template <class K, class M> std::pair<iterator, bool> insert_or_assign(K &&key, M &&value)
    {
        return edit().insert_or_assign(std::forward<K>(key), std::forward<M>(value));
    }
    size_type erase(const key_type &key) { return edit().erase(key); }
    iterator erase(iterator position) { return edit().erase(position); }
    void reserve(size_type count) { edit().reserve(count); }
    void clear() { m_body.reset(); }
    void swap(SharedMap &other) noexcept { m_body.swap(other.m_body); }

private:
    static const Map &emptyBody()
    {
        static const Map none;
        return none;
    }

    std::shared_ptr<Map> m_body; // null: empty
};

} // namespace store
