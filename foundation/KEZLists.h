// Lists that carry their own re-entrant lock, shared by a worker thread and
// the GUI thread.
//
// Only the object lists' Add, Delete, IndexOf, Remove and Clear (and the
// string list's DeleteByObject) lock by themselves. Everything else (Count,
// Items, iteration, Sort, "find then change" sequences) must be wrapped by
// the caller:
//
//     TKEZListLock lock(list);
//     for (auto *item : list) ...
//
// A list must not be destroyed while another thread still uses it.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zul {

// Holds a list's lock for the guard's lifetime (exceptions included).
template <class TList>
class TKEZListLock {
public:
    explicit TKEZListLock(TList &list) : FList(list) { FList.Lock(); }
    ~TKEZListLock() { FList.Unlock(); }
    TKEZListLock(const TKEZListLock &) = delete;
    TKEZListLock &operator=(const TKEZListLock &) = delete;

private:
    TList &FList;
};

// The locked list shape shared by the object lists below; TPtr is the item
// handle (a raw pointer or a std::shared_ptr).
template <class TPtr>
class TKEZSyncListBase {
public:
    using value_type = TPtr;
    using element_type = typename std::pointer_traits<TPtr>::element_type;
    using iterator = typename std::vector<TPtr>::iterator;
    using const_iterator = typename std::vector<TPtr>::const_iterator;

    TKEZSyncListBase() = default;
    TKEZSyncListBase(const TKEZSyncListBase &) = delete;
    TKEZSyncListBase &operator=(const TKEZSyncListBase &) = delete;
    virtual ~TKEZSyncListBase() = default;

    void Lock() const { FCS.lock(); }
    void Unlock() const { FCS.unlock(); }

    // Appends under the lock; returns the new index.
    int Add(TPtr AObject)
    {
        std::lock_guard<std::recursive_mutex> g(FCS);
        return AddUnlocked(std::move(AObject));
    }

    // Removes (and for an owning list frees) the item at Index under the
    // lock; an index out of range is ignored.
    void Delete(int Index)
    {
        std::lock_guard<std::recursive_mutex> g(FCS);
        if (Index < 0 || Index >= Count())
            return;
        TPtr item = std::move(FItems[static_cast<size_t>(Index)]);
        FItems.erase(FItems.begin() + Index);
        Release(item);
    }

    // Index of the first occurrence under the lock; -1 when absent.
    int IndexOf(const element_type *AObject) const
    {
        std::lock_guard<std::recursive_mutex> g(FCS);
        for (size_t i = 0; i < FItems.size(); ++i)
            if (Raw(FItems[i]) == AObject)
                return static_cast<int>(i);
        return -1;
    }

    // Removes (and for an owning list frees) the first occurrence under the
    // lock; returns its former index, -1 when absent (nothing is freed then).
    int Remove(const element_type *AObject)
    {
        std::lock_guard<std::recursive_mutex> g(FCS);
        int i = IndexOf(AObject);
        if (i >= 0)
            Delete(i);
        return i;
    }

    // Empties the list under the lock, freeing owned items from the last to
    // the first.
    virtual void Clear()
    {
        std::lock_guard<std::recursive_mutex> g(FCS);
        ReleaseAll();
    }

    // The first item (with AFromLast the last) whose ID() equals AID, under
    // the lock; an empty handle when there is none.
    template <class TID>
    TPtr FindByID(const TID &AID, bool AFromLast = false) const
    {
        std::lock_guard<std::recursive_mutex> g(FCS);
        const size_t n = FItems.size();
        for (size_t i = 0; i < n; ++i)
            if (const TPtr &item = FItems[AFromLast ? n - 1 - i : i]; item && item->ID() == AID)
                return item;
        return TPtr{};
    }

    // Unlocked: take Lock/Unlock (or TKEZListLock) around these.
    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }
    // The item at Index; an empty handle when Index is out of range.
    TPtr Items(int Index) const
    {
        return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)] : TPtr{};
    }
    TPtr operator[](int Index) const { return Items(Index); }
    iterator begin() { return FItems.begin(); }
    iterator end() { return FItems.end(); }
    const_iterator begin() const { return FItems.begin(); }
    const_iterator end() const { return FItems.end(); }
    // Stable sort by a "less" predicate over two item handles.
    template <class TLess>
    void Sort(TLess less) { std::stable_sort(FItems.begin(), FItems.end(), less); }
    // The room reserved for items (grows with Count).
    int Capacity() const { return std::max(FCapacity, Count()); }
    void SetCapacity(int value)
    {
        FCapacity = std::max(value, 0);
        FItems.reserve(static_cast<size_t>(FCapacity));
    }

protected:
    // Appends without taking the lock, for descendants that already hold it.
    int AddUnlocked(TPtr AObject)
    {
        FItems.push_back(std::move(AObject));
        return Count() - 1;
    }

    // Called for an item once it has left the list through Delete, Remove
    // or Clear.
    virtual void Release(TPtr &) {}

    void ReleaseAll()
    {
        std::vector<TPtr> items;
        items.swap(FItems);
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            Release(*it);
    }

    static const element_type *Raw(const TPtr &p) { return std::to_address(p); }

    mutable std::recursive_mutex FCS;
    std::vector<TPtr> FItems;
    int FCapacity = 0;
};

// A locked list of T*. With AOwnsObjects the list owns its items: it deletes
// an item when it is deleted, removed or cleared, and every item left when
// the list is destroyed; Add then takes ownership (also when it fails).
// Without it the list only refers to items owned elsewhere.
template <class T>
class TKEZSyncObjectList : public TKEZSyncListBase<T *> {
    using Base = TKEZSyncListBase<T *>;

public:
    explicit TKEZSyncObjectList(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}
    ~TKEZSyncObjectList() override { Base::ReleaseAll(); }

    bool OwnsObjects() const { return FOwnsObjects; }

    int Add(T *AObject)
    {
        std::lock_guard<std::recursive_mutex> g(this->FCS);
        return AddUnlocked(AObject);
    }
    // For owning lists: the list takes the object over.
    int Add(std::unique_ptr<T> AObject) { return Add(AObject.release()); }

protected:
    int AddUnlocked(T *AObject)
    {
        try {
            return Base::AddUnlocked(AObject);
        } catch (...) {
            if (FOwnsObjects)
                delete AObject;
            throw;
        }
    }

    void Release(T *&item) override
    {
        if (FOwnsObjects)
            delete item;
        item = nullptr;
    }

private:
    bool FOwnsObjects;
};

// A locked list of std::shared_ptr<T>, for model objects that a reader on
// another thread may still hold while the list is rebuilt: an item lives
// until the list and every other holder have let it go.
template <class T>
class TKEZSyncSharedList : public TKEZSyncListBase<std::shared_ptr<T>> {
};

namespace detail {
// The key a case-insensitive list looks names up by (ASCII letters folded).
std::string FoldListKey(std::string_view s);
} // namespace detail

// A string list with an owned object per entry (possibly none) and a hash
// index for case-insensitive look-up by string. Entries are kept in the
// order added and are not de-duplicated. The list frees an entry's object
// when the entry is deleted, when the list is cleared and when it is
// destroyed. Only DeleteByObject locks by itself.
template <class T>
class TKEZSyncHashedStringList {
public:
    TKEZSyncHashedStringList() = default;
    TKEZSyncHashedStringList(const TKEZSyncHashedStringList &) = delete;
    TKEZSyncHashedStringList &operator=(const TKEZSyncHashedStringList &) = delete;
    virtual ~TKEZSyncHashedStringList() = default;

    void Lock() const { FCS.lock(); }
    void Unlock() const { FCS.unlock(); }

    // Under the lock, deletes the first entry whose object is AObject
    // (freeing it); nothing when there is none.
    void DeleteByObject(const T *AObject)
    {
        std::lock_guard<std::recursive_mutex> g(FCS);
        int i = IndexOfObject(AObject);
        if (i >= 0)
            Delete(i);
    }

    // Unlocked operations: take Lock/Unlock (or TKEZListLock) around these.
    int Add(const std::string &S) { return AddObject(S, nullptr); }
    int AddObject(const std::string &S, std::unique_ptr<T> AObject)
    {
        FItems.push_back({S, std::move(AObject)});
        int index = Count() - 1;
        if (FIndexValid)
            FIndex.emplace(detail::FoldListKey(S), index);
        return index;
    }
    // Takes ownership of AObject.
    int AddObject(const std::string &S, T *AObject) { return AddObject(S, std::unique_ptr<T>(AObject)); }

    // Deletes the entry at Index, freeing its object; out of range is ignored.
    void Delete(int Index)
    {
        if (Index < 0 || Index >= Count())
            return;
        std::unique_ptr<T> object = std::move(FItems[static_cast<size_t>(Index)].Object);
        FItems.erase(FItems.begin() + Index);
        FIndexValid = false;
        object.reset();
    }

    // Deletes every entry, freeing the objects from the last to the first.
    virtual void Clear()
    {
        std::vector<TEntry> items;
        items.swap(FItems);
        FIndexValid = false;
        FIndex.clear();
        while (!items.empty())
            items.pop_back();
    }

    int Count() const { return static_cast<int>(FItems.size()); }
    // The string and the object at Index; empty and nullptr out of range.
    std::string Strings(int Index) const
    {
        return InRange(Index) ? FItems[static_cast<size_t>(Index)].Text : std::string();
    }
    T *Objects(int Index) const
    {
        return InRange(Index) ? FItems[static_cast<size_t>(Index)].Object.get() : nullptr;
    }

    // Index of the first entry whose string equals S ignoring case; -1 when
    // absent.
    int IndexOf(std::string_view S) const
    {
        if (!FIndexValid) {
            FIndex.clear();
            for (size_t i = 0; i < FItems.size(); ++i)
                FIndex.emplace(detail::FoldListKey(FItems[i].Text), static_cast<int>(i));
            FIndexValid = true;
        }
        auto it = FIndex.find(detail::FoldListKey(S));
        return it == FIndex.end() ? -1 : it->second;
    }
    // The object of the first entry named S, or nullptr.
    T *ObjectOf(std::string_view S) const { return Objects(IndexOf(S)); }

    // Index of the first entry holding AObject; -1 when absent.
    int IndexOfObject(const T *AObject) const
    {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].Object.get() == AObject)
                return static_cast<int>(i);
        return -1;
    }

private:
    struct TEntry {
        std::string Text;
        std::unique_ptr<T> Object;
    };

    bool InRange(int Index) const { return Index >= 0 && Index < Count(); }

    mutable std::recursive_mutex FCS;
    std::vector<TEntry> FItems;
    // Folded string -> first index holding it; rebuilt after a deletion.
    mutable std::unordered_map<std::string, int> FIndex;
    mutable bool FIndexValid = true;
};

} // namespace zul
