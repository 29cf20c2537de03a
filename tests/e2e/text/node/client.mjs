// A client application of Tessro: the official OpenAI package, pointed at the
// service. Prints one JSON line with what it saw; exits non-zero on failure.
import OpenAI from "openai";

const client = new OpenAI({
  apiKey: process.env.TESSRO_KEY,
  baseURL: `http://127.0.0.1:${process.env.TESSRO_PORT}/v1`,
  maxRetries: 0,
});

const plain = await client.chat.completions.create({
  model: "text-generate",
  messages: [{ role: "user", content: "Hallo" }],
});

let streamed = "";
const stream = await client.chat.completions.create({
  model: "text-generate",
  messages: [{ role: "user", content: "Hallo" }],
  stream: true,
});
for await (const chunk of stream) streamed += chunk.choices[0]?.delta?.content ?? "";

const ids = [];
for await (const model of client.models.list()) ids.push(model.id);

// One model by its id, as the list names it; an id nobody lists is an error.
const retrieved = [];
for (const id of ids) retrieved.push((await client.models.retrieve(id)).id);
let unknownStatus = 0;
try {
  await client.models.retrieve("gibt-es-nicht");
} catch (error) {
  unknownStatus = error.status ?? -1;
}

console.log(JSON.stringify({ plain: plain.choices[0].message.content, streamed, ids, retrieved, unknownStatus }));
