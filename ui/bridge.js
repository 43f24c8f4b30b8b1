// window.charvex, the page's one way to the backend: the same script in every shell. Only
// the transport differs. The shell answers "transport.js", which runs just before this
// script and leaves its transport in window.charvexTransport, in one of two shapes:
//
//   { call(name, args), events(emit) }
//     call returns a promise of the backend's reply {ok, value}: the command's result,
//     or its error text when ok is false; events(emit) makes every event the backend
//     sends reach emit(event, payload).
//   { post(message), receive(handler) }
//     a plain message channel in both directions. Each call is posted as {id, name, args}
//     and answered by a message {id, ok, value}; an event comes as {event, payload}.
//
// invoke(name, args) resolves with the command's result or rejects with a plain text: the
// command's error, or what went wrong on the way. listen(event, handler) calls the handler
// with each payload of that event and returns a function that stops it.
(() => {
  'use strict';

  const transport = window.charvexTransport;
  delete window.charvexTransport;

  const listeners = new Map(); // event name -> Set of handlers

  function emit(event, payload) {
    for (const handler of listeners.get(event) ?? []) {
      // One failing listener must not keep the event from the others.
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  function plainText(reason) {
    if (typeof reason === 'string') return reason;
    if (reason instanceof Error) return reason.message;
    return JSON.stringify(reason) ?? String(reason);
  }

  // Gives a message channel the call/events shape: numbers the calls and hands each answer
  // to the call with its number.
  function overMessages({ post, receive }) {
    const waiting = new Map(); // call id -> resolve
    let lastId = 0;
    return {
      call(name, args) {
        lastId += 1;
        const id = lastId;
        return new Promise((resolve) => {
          waiting.set(id, resolve);
          post({ id, name, args });
        });
      },
      events(deliver) {
        receive((message) => {
          if (message === null || typeof message !== 'object') return;
          if (waiting.has(message.id)) {
            const resolve = waiting.get(message.id);
            waiting.delete(message.id);
            resolve(message);
          } else if (typeof message.event === 'string') {
            deliver(message.event, message.payload);
          }
        });
      },
    };
  }

  let channel = null;
  if (transport && typeof transport.post === 'function') channel = overMessages(transport);
  else if (transport && typeof transport.call === 'function') channel = transport;
  else console.error('charvex: the shell gave the page no transport');
  if (channel) channel.events(emit);

  window.charvex = {
    async invoke(name, args) {
      let answer;
      try {
        if (!channel) throw new Error('the shell gave the page no transport');
        answer = await channel.call(name, args === undefined ? {} : args);
      } catch (error) {
        throw plainText(error);
      }
      if (answer !== null && typeof answer === 'object' && answer.ok === true) return answer.value;
      throw plainText(answer?.value ?? `unreadable answer to ${name}`);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => {
        listeners.get(event).delete(handler);
      };
    },
  };
  window.dispatchEvent(new Event('charvex-bridge-ready'));
})();
