// A set with a maximum size that forgets its oldest member. No lock of its own: the owner
// guards it (a peer's inventory lock).
#ifndef OSTRINE_MRUSET_H
#define OSTRINE_MRUSET_H

#include <deque>
#include <set>
#include <utility>

template <typename T>
class mruset
{
public:
    typedef T key_type;
    typedef T value_type;
    typedef typename std::set<T>::iterator iterator;
    typedef typename std::set<T>::const_iterator const_iterator;
    typedef typename std::set<T>::size_type size_type;

protected:
    std::set<T> set;
    std::deque<T> queue; // members in insertion order, oldest first
    size_type nMaxSize;  // 0 = unbounded

public:
    explicit mruset(size_type nMaxSizeIn = 0) : nMaxSize(nMaxSizeIn) {}

    iterator begin() const { return set.begin(); }
    iterator end() const { return set.end(); }
    size_type size() const { return set.size(); }
    bool empty() const { return set.empty(); }
    iterator find(const key_type& k) const { return set.find(k); }
    size_type count(const key_type& k) const { return set.count(k); }

    // Adds x unless present; a new member beyond the maximum pushes out the oldest one.
    // Inserting a present member changes nothing, not even its age.
    std::pair<iterator, bool> insert(const key_type& x)
    {
        std::pair<iterator, bool> ret = set.insert(x);
        if (ret.second) {
            if (nMaxSize && queue.size() == nMaxSize) {
                set.erase(queue.front());
                queue.pop_front();
            }
            queue.push_back(x);
        }
        return ret;
    }

    size_type max_size() const { return nMaxSize; }
};

#endif
