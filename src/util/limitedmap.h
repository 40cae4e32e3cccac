// A map with a maximum size that forgets the entry with the smallest value (for the map of
// requested inventory, the oldest request time). No lock of its own: the owner guards it.
#ifndef OSTRINE_LIMITEDMAP_H
#define OSTRINE_LIMITEDMAP_H

#include <cassert>
#include <map>
#include <utility>

template <typename K, typename V>
class limitedmap
{
public:
    typedef K key_type;
    typedef V mapped_type;
    typedef std::pair<const key_type, mapped_type> value_type;
    typedef typename std::map<K, V>::const_iterator const_iterator;
    typedef typename std::map<K, V>::size_type size_type;

protected:
    std::map<K, V> map;
    typedef typename std::map<K, V>::iterator iterator;
    std::multimap<V, iterator> rmap; // index by value; among equal values in indexing order
    typedef typename std::multimap<V, iterator>::iterator rmap_iterator;
    size_type nMaxSize; // 0 = unbounded

public:
    explicit limitedmap(size_type nMaxSizeIn = 0) : nMaxSize(nMaxSizeIn) {}

    const_iterator begin() const { return map.begin(); }
    const_iterator end() const { return map.end(); }
    size_type size() const { return map.size(); }
    bool empty() const { return map.empty(); }
    const_iterator find(const key_type& k) const { return map.find(k); }
    size_type count(const key_type& k) const { return map.count(k); }

    // Adds x unless its key is present. When the map then holds the maximum number of entries,
    // the entry with the smallest value is forgotten, so at most maximum - 1 remain.
    void insert(const value_type& x)
    {
        std::pair<iterator, bool> ret = map.insert(x);
        if (ret.second) {
            if (nMaxSize && map.size() == nMaxSize) {
                if (rmap.empty()) {
                    // A maximum of 1 keeps no entry at all; there is no older one to drop.
                    map.erase(ret.first);
                    return;
                }
                map.erase(rmap.begin()->second);
                rmap.erase(rmap.begin());
            }
            rmap.insert(std::make_pair(x.second, ret.first));
        }
    }

    void erase(const key_type& k)
    {
        iterator itTarget = map.find(k);
        if (itTarget == map.end())
            return;
        rmap.erase(FindIndexEntry(itTarget));
        map.erase(itTarget);
    }

    // Sets the value of an existing entry and re-indexes it.
    void update(const_iterator itIn, const mapped_type& v)
    {
        // An iterator into our own map: find its mutable twin.
        iterator itTarget = map.find(itIn->first);
        if (itTarget == map.end())
            return;
        rmap.erase(FindIndexEntry(itTarget));
        itTarget->second = v;
        rmap.insert(std::make_pair(v, itTarget));
    }

    size_type max_size() const { return nMaxSize; }

private:
    rmap_iterator FindIndexEntry(iterator itTarget)
    {
        std::pair<rmap_iterator, rmap_iterator> itPair = rmap.equal_range(itTarget->second);
        for (rmap_iterator it = itPair.first; it != itPair.second; ++it)
            if (it->second == itTarget)
                return it;
        // The index lacks an entry of the map: a broken invariant.
        assert(false);
        return rmap.end();
    }
};

#endif
