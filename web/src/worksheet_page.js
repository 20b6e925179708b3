// The worksheet's page: its answers kept on the device and saved to a file, and its
// links to deriv's page carrying the page's state that reached the worksheet.
import { keepAnswers } from './answers.js';
import { carryOn, readState } from './carry.js';

const state = readState(location.hash);
carryOn(document.querySelectorAll('a[href^="index.html"]'), () => state);
keepAnswers(document, document.querySelector('h1').textContent);
