import { describe, expect, test } from "vitest";
import { normalizeImageSources, replaceImageAtAddress, resolveImageSources } from "./imageSources";

describe("image sources", () => {
  test.each([
    [
      '<img src="asset://localhost/data/images/n/a.png" data-zindle-image="images/n/a.png" style="width:240px">',
      '<img src="images/n/a.png" data-zindle-image="images/n/a.png" style="width:240px">',
    ],
    ['<img data-zindle-image="images/n/a.png">', '<img data-zindle-image="images/n/a.png">'],
    ['<img src="https://web.site/pic.png">', '<img src="https://web.site/pic.png">'],
    [
      '<img src="http://asset.localhost/C:\\data\\images\\n\\b.png">',
      '<img data-zindle-image="images/n/b.png" src="images/n/b.png">',
    ],
    ['<img data-src="x/images/y.png" alt="a">', '<img data-src="x/images/y.png" alt="a">'],
    [
      '<img src="/__zv/asset/%2Fhome%2Fu%2Fdata%2Fimages%2Fn%2Fc.png">',
      '<img data-zindle-image="images/n/c.png" src="images/n/c.png">',
    ],
    [
      '<img src="/__zv/asset/%2Fd%2Fimages%2Fn%2Fa%22b%26lt.png?v=1&amp;w=2">',
      '<img data-zindle-image="images/n/a&quot;b&amp;lt.png?v=1&amp;w=2" src="images/n/a&quot;b&amp;lt.png?v=1&amp;w=2">',
    ],
  ])("normalizeImageSources %j", (html, expected) => {
    expect(normalizeImageSources(html)).toBe(expected);
  });

  const url = (path: string) => `asset://localhost/${path}`;
  test.each([
    ['<img src="images/n/a.png">', "/data", '<img src="asset://localhost//data/images/n/a.png">'],
    ['<img src="n/a.png">', "/data/", '<img src="asset://localhost//data/images/n/a.png">'],
    ['<img src="images\\n\\a.png">', "/data", '<img src="asset://localhost//data/images/n/a.png">'],
    ['<img src="HTTPS://x/y.png"><img src="data:image/png;base64,AA"><img src="blob:z"><img src="/__zv/asset/x">', "/data", null],
    ['<img src="images/n/a.png">', null, null],
  ])("resolveImageSources %j under %j", (html, base, expected) => {
    expect(resolveImageSources(html, base, url)).toBe(expected ?? html);
  });
});

describe("the image at a page-local address", () => {
  const address = "blob:zv://localhost/0b5e1f2a-1111-4222-8333-944445555666";
  const markup = '<img src="images/n/a.png" data-zindle-image="images/n/a.png" style="width:240px">';
  test.each([
    [`<p>前</p><img src="${address}"><p>后</p>`, `<p>前</p>${markup}<p>后</p>`],
    [`<img alt="" src="${address}" style="width: 50%">x<IMG SRC="${address}">`, `${markup}x${markup}`],
    [`<img src="${address}0"><img src="blob:zv://localhost/other">`, `<img src="${address}0"><img src="blob:zv://localhost/other">`],
    [`<p>${address}</p><img data-src="${address}">`, `<p>${address}</p><img data-src="${address}">`],
  ])("%s", (html, expected) => {
    expect(replaceImageAtAddress(html, address, markup)).toBe(expected);
  });
});
