// Queries: scripts the native side runs in the page that talk back over IPC. Each has a
// channel object, kept in window.__msg_queues under the query's id until its script ends.
(function () {
  const post = (id, data) =>
    window.ipc.postMessage(JSON.stringify({ method: "query", params: { id: id, data: data } }));

  class QueryChannel {
    constructor(id) {
      this.id = id;
      this.queue = [];
      this.waiting = [];
    }
    // A value from the native side: to the oldest waiting recv, else queued.
    natvSend(value) {
      const waiter = this.waiting.shift();
      if (waiter) waiter(value);
      else this.queue.push(value);
    }
    natvRecv() {}
    recv() {
      if (this.queue.length > 0) return Promise.resolve(this.queue.shift());
      return new Promise((resolve) => this.waiting.push(resolve));
    }
    send(value) {
      post(this.id, { method: "send", data: value });
    }
    // The script has ended: the native side frees its entry.
    close() {
      if (window.__msg_queues.get(this.id) !== this) return;
      window.__msg_queues.delete(this.id);
      post(this.id, { method: "drop" });
    }
  }

  window.__msg_queues = window.__msg_queues || new Map();
  window.createQuery = (id) => {
    const channel = new QueryChannel(id);
    window.__msg_queues.set(id, channel);
    return channel;
  };
  window.getQuery = (id) => window.__msg_queues.get(id) || null;
  // A value for a query this page does not hold (it ended, or the page was reloaded): the
  // native side is told, so its sender learns the script is gone.
  window.sendToQuery = (id, value) => {
    const channel = window.getQuery(id);
    if (channel) channel.natvSend(value);
    else post(id, { method: "drop" });
  };
})();
