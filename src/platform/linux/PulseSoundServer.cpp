/*
 * Mirrors a PulseAudio server's playback streams, capture streams, sources and default sink, and
 * changes stream volumes and mutes on request. libpulse callbacks run on the loop's own thread,
 * read the server's answers there and post them to the owner's thread, which alone touches the
 * mirror and state_. Each connection has a number, so that results posted by a replaced one are
 * dropped. setWatching connects; four initial reads fill the mirror before the state turns ready,
 * and subscription events keep it current afterwards. Requests are accepted only when ready and
 * report through their Done callback.
 */
#include "platform/linux/PulseSoundServer.h"

#include "BuildInfo.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <pulse/context.h>
#include <pulse/ext-stream-restore.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/volume.h>

#include <algorithm>
#include <unordered_set>

namespace {
QString propertyText(pa_proplist* properties, const char* key) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}
qint64 processId(pa_proplist* properties) {
    bool ok = false;
    const qint64 pid = propertyText(properties, PA_PROP_APPLICATION_PROCESS_ID).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}
}  // namespace

// Everything the libpulse thread touches; it runs with the main loop's lock held.
struct PulseSoundServer::Bridge {
    // Userdata of the mirror's reads. Both instances live in the Bridge, so no answer has to free
    // one.
    struct Fetch {
        Bridge* bridge;
        bool initial;  // part of the first full reading after connecting
    };
    // One heap object per request, freed once: by its answer's callback, by send when nothing was
    // sent, or by failAll when the context is dropped.
    struct Operation {
        Bridge* bridge;
        unsigned connection;
        Done done;
    };
    struct RestoreOperation : Operation {
        QByteArray key;
        pa_channel_map map;
        bool mapOk = false;
        pa_cvolume volume;
        bool muted = false;
        bool writing = false;
    };

    explicit Bridge(PulseSoundServer* o) : owner(o) {}

    PulseSoundServer* owner;
    // The number of the context now in use, copied from connection_ under the loop's lock so that
    // callbacks can stamp what they post.
    unsigned connection = 0;
    int initialLeft = 0;
    // Sent requests without an answer, the mirror's own reads not included; atomic because the
    // destructor polls it without the lock.
    std::atomic<int> pending{0};
    // Requests whose answer has not come, so that a dropped context frees them: libpulse never
    // answers the requests of a context it has disconnected.
    std::unordered_set<Operation*> outstanding;
    // Kept apart because Operation has no virtual destructor: deleting a RestoreOperation through
    // the base pointer would be undefined and could leak its key.
    std::unordered_set<RestoreOperation*> outstandingRestores;
    void track(Operation* op) { outstanding.insert(op); }
    void track(RestoreOperation* op) { outstandingRestores.insert(op); }
    void untrack(Operation* op) { outstanding.erase(op); }
    void untrack(RestoreOperation* op) { outstandingRestores.erase(op); }
    template <class Set>
    void failAll(Set& set) {
        for (auto* op : set) {
            // Posted, not called, because the loop's lock is held here and no Done should run
            // under it.
            post([done = std::move(op->done)] { done(false); });
            delete op;
        }
        set.clear();
    }
    void failOutstanding() {
        failAll(outstanding);
        failAll(outstandingRestores);
        pending = 0;
    }
    Fetch initialFetch{this, true};
    Fetch eventFetch{this, false};

    template <class F>
    void post(F f) {
        // Queued calls run in posting order, which puts State::ready behind the mirror updates it
        // depends on. Qt discards what is still queued when the owner is destroyed, so those Done
        // callbacks do not run.
        QMetaObject::invokeMethod(owner, std::move(f), Qt::QueuedConnection);
    }

    // Runs `apply` on the main thread's mirror, unless the connection has been replaced since.
    template <class Apply>
    void update(Apply apply) {
        // Stamped on the loop's thread and compared on the owner's: an update from connection 1
        // that runs after connection_ became 2 is discarded.
        post([o = owner, c = connection, apply = std::move(apply)] {
            if (c != o->connection_) return;
            apply(*o);
            o->mirrorChanged();
        });
    }

    // A list answer ends with eol set (negative when the item has gone).
    static bool atEnd(void* userdata, int eol) {
        auto* f = static_cast<Fetch*>(userdata);
        if (eol == 0) return false;
        // A failed list counts as done as well, otherwise one refused read would keep the state
        // from reaching ready.
        if (f->initial) f->bridge->initialPartDone();
        return true;
    }
    static Bridge* of(void* userdata) { return static_cast<Fetch*>(userdata)->bridge; }

    // Queues a request under the loop's lock; a request that cannot be sent fails at once.
    template <class Op, class Request>
    static void send(PulseSoundServer& server, Op* op, Request request) {
        pa_threaded_mainloop_lock(server.loop_);
        server.bridge_->track(op);
        pa_operation* o = request(server.context_, op);
        if (o) {
            ++server.bridge_->pending;
            pa_operation_unref(o);
        } else {
            server.bridge_->untrack(op);
        }
        pa_threaded_mainloop_unlock(server.loop_);
        if (o) return;
        server.fail(op->done);
        delete op;
    }

    // The fourth call takes the count from 1 to 0 and posts ready; by then the updates of all four
    // reads are already queued.
    void initialPartDone() {
        if (--initialLeft != 0) return;
        post([o = owner, c = connection] {
            if (c == o->connection_) o->setState(State::ready);
        });
    }

    static void contextState(pa_context* context, void* userdata) {
        auto* b = static_cast<Bridge*>(userdata);
        switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY: {
                // Subscribing before the first reads leaves no gap: a change made during them
                // comes as an event and is read again.
                pa_context_set_subscribe_callback(context, &Bridge::event, b);
                const auto mask = pa_subscription_mask_t(
                    PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                    PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
                if (pa_operation* o = pa_context_subscribe(context, mask, nullptr, nullptr))
                    pa_operation_unref(o);
                // Must equal the number of entries in reads, and be set before the loop below,
                // which may already count one down.
                b->initialLeft = 4;
                pa_operation* reads[] = {
                    pa_context_get_server_info(context, &Bridge::serverInfo, &b->initialFetch),
                    pa_context_get_sink_input_info_list(context, &Bridge::sinkInput,
                                                        &b->initialFetch),
                    pa_context_get_source_output_info_list(context, &Bridge::sourceOutput,
                                                           &b->initialFetch),
                    pa_context_get_source_info_list(context, &Bridge::source, &b->initialFetch),
                };
                for (pa_operation* o : reads) {
                    if (o)
                        pa_operation_unref(o);
                    else
                        b->initialPartDone();
                }
                break;
            }
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                b->post([o = b->owner, c = b->connection] { o->connectionLost(c); });
                break;
            default:
                break;
        }
    }

    static void event(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                      void* userdata) {
        auto* b = static_cast<Bridge*>(userdata);
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        // A removed item cannot be read any more, so its index is enough; new and changed ones
        // both get a fresh read whose insert replaces the old entry.
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            b->update([facility, index](PulseSoundServer& o) { o.removeItem(facility, index); });
            return;
        }
        pa_operation* op = nullptr;
        switch (facility) {
            case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
                op = pa_context_get_sink_input_info(context, index, &Bridge::sinkInput,
                                                    &b->eventFetch);
                break;
            case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
                op = pa_context_get_source_output_info(context, index, &Bridge::sourceOutput,
                                                       &b->eventFetch);
                break;
            case PA_SUBSCRIPTION_EVENT_SOURCE:
                op = pa_context_get_source_info_by_index(context, index, &Bridge::source,
                                                         &b->eventFetch);
                break;
            case PA_SUBSCRIPTION_EVENT_SERVER:
                op = pa_context_get_server_info(context, &Bridge::serverInfo, &b->eventFetch);
                break;
            default:
                break;
        }
        if (op) pa_operation_unref(op);
    }

    static void serverInfo(pa_context*, const pa_server_info* info, void* userdata) {
        auto* f = static_cast<Fetch*>(userdata);
        Bridge* b = f->bridge;
        if (info) {
            const QString sink =
                QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
            b->update([sink](PulseSoundServer& o) { o.defaultSink_ = sink; });
        }
        // Counted even when info is null; unlike a list, this answer has no end mark to do it.
        if (f->initial) b->initialPartDone();
    }

    static void sinkInput(pa_context*, const pa_sink_input_info* i, int eol, void* userdata) {
        if (atEnd(userdata, eol)) return;
        SoundPlaybackStream s;
        s.index = i->index;
        s.pid = processId(i->proplist);
        s.appName = propertyText(i->proplist, PA_PROP_APPLICATION_NAME);
        s.iconName = propertyText(i->proplist, PA_PROP_APPLICATION_ICON_NAME);
        s.binary = propertyText(i->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        s.corked = i->corked != 0;
        for (unsigned ch = 0; ch < i->volume.channels; ++ch)
            s.volume.push_back(i->volume.values[ch]);
        char map[PA_CHANNEL_MAP_SNPRINT_MAX];
        s.channelMap = QString::fromUtf8(pa_channel_map_snprint(map, sizeof map, &i->channel_map));
        s.muted = i->mute != 0;
        s.restoreKey = propertyText(i->proplist, "module-stream-restore.id");
        of(userdata)->update([s](PulseSoundServer& o) { o.playback_.insert(s.index, s); });
    }

    static void sourceOutput(pa_context*, const pa_source_output_info* i, int eol, void* userdata) {
        if (atEnd(userdata, eol)) return;
        // Only the source's index is stored; captureStreams looks up later whether it is a
        // monitor, so the two lists may arrive in either order.
        const Capture capture{processId(i->proplist), i->source};
        of(userdata)->update([index = i->index, capture](PulseSoundServer& o) {
            o.capture_.insert(index, capture);
        });
    }

    static void source(pa_context*, const pa_source_info* i, int eol, void* userdata) {
        if (atEnd(userdata, eol)) return;
        const bool monitor = i->monitor_of_sink != PA_INVALID_INDEX;
        of(userdata)->update([index = i->index, monitor](PulseSoundServer& o) {
            o.sourceIsMonitor_.insert(index, monitor);
        });
    }

    void finish(Operation* op, bool ok) {
        // A success that arrives after the connection was replaced is reported as a failure.
        post([o = owner, c = op->connection, done = std::move(op->done), ok] {
            done(ok && c == o->connection_);
        });
        --pending;
    }

    static void success(pa_context*, int ok, void* userdata) {
        auto* op = static_cast<Operation*>(userdata);
        op->bridge->untrack(op);
        op->bridge->finish(op, ok != 0);
        delete op;
    }

    // Called for each stored entry and once more at the end. The entry whose name equals the key
    // is copied, given the new volume and mute, and written back; an absent one is not created.
    static void restoreRead(pa_context* context, const pa_ext_stream_restore_info* info, int eol,
                            void* userdata) {
        auto* op = static_cast<RestoreOperation*>(userdata);
        if (info && !op->writing && info->name && op->key == info->name) {
            pa_ext_stream_restore_info entry = *info;  // the remembered device stays
            if (op->mapOk && op->map.channels == op->volume.channels) {
                entry.channel_map = op->map;
                entry.volume = op->volume;
            } else if (info->channel_map.channels > 0) {
                // Without a usable map, the entry keeps its own layout at the loudest given level:
                // {40000, 60000} on a 6-channel entry becomes 60000 six times.
                pa_cvolume_set(&entry.volume, info->channel_map.channels,
                               pa_cvolume_max(&op->volume));
            }
            entry.mute = op->muted;
            // PA_UPDATE_REPLACE touches only the entry of this name, and the 0 leaves running
            // streams as they are.
            if (pa_operation* o = pa_ext_stream_restore_write(context, PA_UPDATE_REPLACE, &entry, 1,
                                                              0, &Bridge::restoreWritten, op)) {
                op->writing = true;
                pa_operation_unref(o);
            }
        }
        // Once a write is under way, op belongs to restoreWritten, so the end of the list must not
        // finish or free it.
        if (eol == 0 || op->writing) return;
        op->bridge->untrack(op);
        op->bridge->finish(op, false);  // no such entry, or the server keeps none
        delete op;
    }

    static void restoreWritten(pa_context*, int ok, void* userdata) {
        auto* op = static_cast<RestoreOperation*>(userdata);
        op->bridge->untrack(op);
        op->bridge->finish(op, ok != 0);
        delete op;
    }
};

PulseSoundServer::PulseSoundServer(QString address, QObject* parent)
    : SoundServer(parent), address_(std::move(address)), bridge_(std::make_shared<Bridge>(this)) {}

PulseSoundServer::~PulseSoundServer() {
    if (!loop_) return;
    // Volumes put back just before quitting still reach the server, within a short bound.
    QElapsedTimer waited;
    waited.start();
    // Polled without the lock, so that the loop's thread can deliver answers; the wait ends after
    // 1000 ms at the latest.
    while (bridge_->pending > 0 && state_ == State::ready && waited.elapsed() < 1000)
        QThread::msleep(5);
    pa_threaded_mainloop_lock(loop_);
    dropContext();
    pa_threaded_mainloop_unlock(loop_);
    // Stopping waits for the loop's thread to end and so must come after the unlock, or it would
    // deadlock.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// With the loop's lock held.
void PulseSoundServer::dropContext() {
    if (!context_) return;
    // Callbacks go first, since disconnecting changes the context's state and would otherwise
    // report a loss that was asked for.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    bridge_->failOutstanding();
}

// Also the way to retry after a failure. Turning watching off only records the wish here and keeps
// the connection.
void PulseSoundServer::setWatching(bool on) {
    watching_ = on;
    if (on && (state_ == State::idle || state_ == State::failed)) connectToServer();
}

void PulseSoundServer::connectToServer() {
    if (!loop_) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
            if (loop_) pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
            setState(State::failed);
            return;
        }
    }
    playback_.clear();
    capture_.clear();
    sourceIsMonitor_.clear();
    defaultSink_.clear();

    pa_threaded_mainloop_lock(loop_);
    dropContext();
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Pellmont");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, PELLMONT_APP_ID);
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Pellmont", properties);
    pa_proplist_free(properties);
    // Set under the lock and before the context can call back, so that no callback sees the old
    // number.
    bridge_->connection = ++connection_;
    int result = -1;
    if (context_) {
        pa_context_set_state_callback(context_, &Bridge::contextState, bridge_.get());
        const QByteArray address = address_.toUtf8();
        // An empty address means libpulse's default server; NOAUTOSPAWN keeps it from starting a
        // daemon.
        result = pa_context_connect(context_, address.isEmpty() ? nullptr : address.constData(),
                                    PA_CONTEXT_NOAUTOSPAWN, nullptr);
        if (result < 0) dropContext();
    }
    pa_threaded_mainloop_unlock(loop_);
    // After the unlock, so that stateChanged handlers do not run under the loop's lock. Ready
    // comes later, from initialPartDone.
    setState(result < 0 ? State::failed : State::connecting);
}

void PulseSoundServer::connectionLost(unsigned connection) {
    if (connection != connection_) return;
    pa_threaded_mainloop_lock(loop_);
    dropContext();
    pa_threaded_mainloop_unlock(loop_);
    playback_.clear();
    capture_.clear();
    sourceIsMonitor_.clear();
    defaultSink_.clear();
    setState(State::failed);
    // setState announces changed only for ready, so the emptied mirror needs its own signal.
    Q_EMIT changed();
}

void PulseSoundServer::removeItem(unsigned facility, std::uint32_t index) {
    switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
            playback_.remove(index);
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
            capture_.remove(index);
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            sourceIsMonitor_.remove(index);
            break;
        default:
            return;
    }
    mirrorChanged();
}

// Quiet until ready, so listeners are not told of a half-read mirror; setState then emits changed
// once for the whole.
void PulseSoundServer::mirrorChanged() {
    if (state_ == State::ready) Q_EMIT changed();
}

void PulseSoundServer::setState(State s) {
    if (s == state_) return;
    state_ = s;
    if (s == State::ready) Q_EMIT changed();
    Q_EMIT stateChanged();
}

QVector<SoundPlaybackStream> PulseSoundServer::playbackStreams() const {
    QVector<SoundPlaybackStream> streams(playback_.cbegin(), playback_.cend());
    std::sort(streams.begin(), streams.end(),
              [](const SoundPlaybackStream& a, const SoundPlaybackStream& b) {
                  return a.index < b.index;
              });
    return streams;
}

QVector<SoundCaptureStream> PulseSoundServer::captureStreams() const {
    QVector<SoundCaptureStream> streams;
    for (auto it = capture_.cbegin(); it != capture_.cend(); ++it)
        streams.push_back({it.key(), it->pid, sourceIsMonitor_.value(it->source, false)});
    std::sort(
        streams.begin(), streams.end(),
        [](const SoundCaptureStream& a, const SoundCaptureStream& b) { return a.index < b.index; });
    return streams;
}

// libpulse maps linear gain to its cubic scale: 1.0 gives 65536 and 0.5 about 52016. Clamping
// keeps the result from amplifying and the count within 1 to PA_CHANNELS_MAX.
QVector<std::uint32_t> PulseSoundServer::volumeForGain(float gain, int channels) const {
    return QVector<std::uint32_t>(std::clamp(channels, 1, int(PA_CHANNELS_MAX)),
                                  pa_sw_volume_from_linear(std::clamp(double(gain), 0.0, 1.0)));
}

// Queued, so a caller hears of a failure after its own call has returned, just as with a sent
// request.
void PulseSoundServer::fail(const Done& done) {
    QMetaObject::invokeMethod(
        this, [done] { done(false); }, Qt::QueuedConnection);
}

namespace {
// Rejects an empty list or one beyond PA_CHANNELS_MAX, which would overrun values; levels above
// PA_VOLUME_MAX are capped rather than refused.
bool toCvolume(const QVector<std::uint32_t>& volume, pa_cvolume& out) {
    if (volume.isEmpty() || volume.size() > PA_CHANNELS_MAX) return false;
    pa_cvolume_init(&out);
    out.channels = std::uint8_t(volume.size());
    for (int i = 0; i < volume.size(); ++i)
        out.values[i] = std::min<std::uint32_t>(volume[i], PA_VOLUME_MAX);
    return pa_cvolume_valid(&out) != 0;
}
}  // namespace

void PulseSoundServer::setStreamVolume(std::uint32_t index, const QVector<std::uint32_t>& volume,
                                       Done done) {
    pa_cvolume cv;
    if (state_ != State::ready || !toCvolume(volume, cv)) return fail(done);
    // cv and index may be captured by reference because send calls the lambda before it returns.
    Bridge::send(*this, new Bridge::Operation{bridge_.get(), connection_, done},
                 [&](pa_context* c, void* op) {
                     return pa_context_set_sink_input_volume(c, index, &cv, &Bridge::success, op);
                 });
}

void PulseSoundServer::setStreamMute(std::uint32_t index, bool muted, Done done) {
    if (state_ != State::ready) return fail(done);
    Bridge::send(*this, new Bridge::Operation{bridge_.get(), connection_, done},
                 [&](pa_context* c, void* op) {
                     return pa_context_set_sink_input_mute(c, index, muted ? 1 : 0,
                                                           &Bridge::success, op);
                 });
}

void PulseSoundServer::writeRestoreEntry(const QString& key, const QString& channelMap,
                                         const QVector<std::uint32_t>& volume, bool muted,
                                         Done done) {
    auto* op = new Bridge::RestoreOperation;
    // toCvolume fills op->volume directly, which is why op exists before the checks and is deleted
    // when one fails.
    if (state_ != State::ready || key.isEmpty() || !toCvolume(volume, op->volume)) {
        delete op;
        return fail(done);
    }
    op->bridge = bridge_.get();
    op->connection = connection_;
    op->done = done;
    op->key = key.toUtf8();
    // A map that does not parse is no error; restoreRead then uses the loudest level alone.
    op->mapOk = pa_channel_map_parse(&op->map, channelMap.toUtf8().constData()) != nullptr;
    op->muted = muted;
    // Starts with a read only; restoreRead issues the write from the loop's thread once it finds
    // the entry.
    Bridge::send(*this, op, [](pa_context* c, void* userdata) {
        return pa_ext_stream_restore_read(c, &Bridge::restoreRead, userdata);
    });
}
