// The script-check queue: spreads the deferred input-script checks of a block over a pool of
// worker threads plus the thread that connects the block (the master), and gives the master
// the verdict of them all. All queue state is guarded by CCheckQueue::mtxState, a leaf lock:
// checks run outside it and nothing else is locked while it is held.
#ifndef OSTRINE_NODE_CHECKQUEUE_H
#define OSTRINE_NODE_CHECKQUEUE_H

#include <algorithm>
#include <cassert>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread_only.hpp>

template <typename T>
class CCheckQueueControl;

// A queue of checks of type T, which must offer a default constructor, a member swap and a call
// operator returning bool. Workers run Loop(false) until their thread is interrupted (the wait
// for work is an interruption point); one master at a time adds checks and collects the verdict
// through a CCheckQueueControl.
template <typename T>
class CCheckQueue
{
public:
    explicit CCheckQueue(unsigned int nBatchSizeIn)
        : nIdle(0), nTotal(0), fAllOk(true), nTodo(0), fStopping(false), nMaxBatch(nBatchSizeIn)
    {
    }

    CCheckQueue(const CCheckQueue&) = delete;
    CCheckQueue& operator=(const CCheckQueue&) = delete;

    // Moves the checks into the queue by swapping each with a fresh empty check, so the caller's
    // vector is left holding empty checks, and wakes one worker for one check, all for more.
    void Add(std::vector<T>& vChecks)
    {
        {
            boost::unique_lock<boost::mutex> lock(mtxState);
            for (T& check : vChecks) {
                vPending.push_back(T());
                check.swap(vPending.back());
            }
            nTodo += vChecks.size();
        }
        if (vChecks.size() == 1)
            cvWorkers.notify_one();
        else if (vChecks.size() > 1)
            cvWorkers.notify_all();
    }

    // The worker loop. A worker (fMaster false) does not return; the master gets true exactly
    // when every check added since the previous verdict ran and passed, and leaves the queue
    // ready for the next round.
    bool Loop(bool fMaster)
    {
        if (fMaster) {
            // The master's wait is no interruption point: leaving early would free the
            // transactions that checks still running on workers read (and, from the guard's
            // destructor, end the process). A pending interruption stays pending.
            boost::this_thread::disable_interruption noInterruption;
            return Run(true);
        }
        return Run(false);
    }

    // Checks one thread takes at a time: an even share of the pending checks among the threads
    // in the loop, the idle ones and one more, at most nMaxBatchIn and at least one. So batches
    // shrink as the stack empties and the last checks spread over all threads.
    static unsigned int BatchSize(size_t nPending, int nTotalIn, int nIdleIn, unsigned int nMaxBatchIn)
    {
        unsigned int nShare = (unsigned int)nPending / (unsigned int)(nTotalIn + nIdleIn + 1);
        return std::max(1U, std::min(nMaxBatchIn, nShare));
    }

private:
    friend class CCheckQueueControl<T>;

    bool Run(bool fMaster)
    {
        boost::condition_variable& cond = fMaster ? cvMaster : cvWorkers;
        std::vector<T> vChecks;
        vChecks.reserve(nMaxBatch);
        unsigned int nNow = 0;
        bool fOk = true;
        while (true) {
            {
                boost::unique_lock<boost::mutex> lock(mtxState);
                if (nNow) {
                    fAllOk = fAllOk && fOk;
                    nTodo -= nNow;
                    if (nTodo == 0 && !fMaster)
                        cvMaster.notify_one();
                } else {
                    nTotal++;
                }
                while (vPending.empty()) {
                    if ((fMaster || fStopping) && nTodo == 0) {
                        nTotal--;
                        bool fRet = fAllOk;
                        if (fMaster)
                            fAllOk = true;
                        return fRet;
                    }
                    nIdle++;
                    try {
                        cond.wait(lock);
                    } catch (...) {
                        // Interrupted at shutdown (the lock is held again): leave the counters
                        // as a thread that never entered, so the queue stays at rest.
                        nIdle--;
                        nTotal--;
                        throw;
                    }
                    nIdle--;
                }
                nNow = BatchSize(vPending.size(), nTotal, nIdle, nMaxBatch);
                vChecks.resize(nNow);
                for (unsigned int i = 0; i < nNow; i++) {
                    vChecks[i].swap(vPending.back());
                    vPending.pop_back();
                }
                // A failure already known: skip this batch.
                fOk = fAllOk;
            }
            for (T& check : vChecks) {
                if (!fOk)
                    break;
                fOk = check();
            }
            // Frees what the checks hold; the batch keeps its capacity.
            vChecks.clear();
        }
    }

    boost::mutex mtxState;
    boost::condition_variable cvWorkers; // idle workers wait here
    boost::condition_variable cvMaster;  // the master waits here for the last check
    std::vector<T> vPending;             // checks not yet taken, used as a stack
    int nIdle;                           // threads waiting on a condition variable
    int nTotal;                          // threads inside Loop (workers, and the waiting master)
    bool fAllOk;                         // no check failed since the last verdict
    unsigned int nTodo;                  // checks added and not yet finished
    bool fStopping;                      // lets workers leave once no work is left; never set here
    unsigned int nMaxBatch;              // the largest batch one thread takes
};

// The master's scope guard for one round of a queue, or for none (null: the caller runs its
// checks inline, Add discards and Wait returns true). Destroying it without Wait still waits,
// so an early return drains the queue before the data the checks point to goes away.
template <typename T>
class CCheckQueueControl
{
public:
    explicit CCheckQueueControl(CCheckQueue<T>* pqueueIn) : pqueue(pqueueIn), fWaited(false)
    {
        if (pqueue) {
            // A second master, or a round left unfinished, is a broken invariant.
            boost::unique_lock<boost::mutex> lock(pqueue->mtxState);
            assert(pqueue->nTotal == pqueue->nIdle);
            assert(pqueue->nTodo == 0);
            assert(pqueue->fAllOk == true);
        }
    }

    CCheckQueueControl(const CCheckQueueControl&) = delete;
    CCheckQueueControl& operator=(const CCheckQueueControl&) = delete;

    bool Wait()
    {
        fWaited = true;
        if (!pqueue)
            return true;
        return pqueue->Loop(true);
    }

    void Add(std::vector<T>& vChecks)
    {
        if (pqueue)
            pqueue->Add(vChecks);
    }

    ~CCheckQueueControl()
    {
        if (!fWaited)
            Wait();
    }

private:
    CCheckQueue<T>* pqueue;
    bool fWaited;
};

#endif
