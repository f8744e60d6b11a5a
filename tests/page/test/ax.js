'use strict';
// What Chromium's accessibility tree holds for one element.
const assert = require('node:assert/strict');

// The node of the accessibility tree for the element `selector` finds.
async function axNode(p, selector) {
  if (!p.cdp) p.cdp = await p.page.context().newCDPSession(p.page);
  const { root } = await p.cdp.send('DOM.getDocument', { depth: 0 });
  const { nodeId } = await p.cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  assert.ok(nodeId, `${selector} is in the document`);
  const [node] = (await p.cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false })).nodes;
  const source = ((node.name && node.name.sources) || []).find((s) => s.value && !s.superseded);
  return {
    ignored: node.ignored,
    role: node.role && node.role.value,
    name: node.name ? node.name.value : '',
    nameFrom: source ? source.type : null,
    value: node.value ? node.value.value : '',
    props: Object.fromEntries((node.properties || []).map((x) => [x.name, x.value.value])),
  };
}

module.exports = { axNode };
